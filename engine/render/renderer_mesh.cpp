// Meshes of the renderer: the built-in box, cylinder and sphere, and meshes
// made by the game.
#include <cmath>

#include "engine/render/renderer_impl.h"

namespace eb::render {

namespace {
constexpr float kPi = 3.14159265358979f;

void addBoxFaces(std::vector<Vertex3D>& v, std::vector<std::uint32_t>& idx) {
    // Unit cube around the origin; each face has its own normal and 0..1 uv.
    // One quad per face: software GL bins every triangle, so fewer is faster.
    constexpr int kGrid = 1;
    struct Face { Vec3 n, u, w; };
    const Face faces[6] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                           {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                           {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const Face& f : faces) {
        auto base = std::uint32_t(v.size());
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) {
                float a = float(i) / kGrid * 2 - 1, b = float(j) / kGrid * 2 - 1;
                Vec3 p = f.n * 0.5f + f.u * (0.5f * a) + f.w * (0.5f * b);
                v.push_back({p, f.n, {0.5f + 0.5f * a, 0.5f - 0.5f * b}});
            }
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                std::uint32_t k = base + std::uint32_t(j * (kGrid + 1) + i);
                std::uint32_t up = k + kGrid + 1;
                idx.insert(idx.end(), {k, k + 1, up + 1, k, up + 1, up});
            }
    }
}
}  // namespace

MeshId Renderer::Impl::addMesh(const std::vector<Vertex3D>& v, const std::vector<std::uint32_t>& i) {
    GpuMesh m;
    gl::GenVertexArrays(1, &m.vao);
    gl::BindVertexArray(m.vao);
    gl::GenBuffers(1, &m.vbo);
    gl::BindBuffer(GL_ARRAY_BUFFER, m.vbo);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Vertex3D)), v.data(), GL_STATIC_DRAW);
    gl::GenBuffers(1, &m.ibo);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(i.size() * sizeof(std::uint32_t)), i.data(), GL_STATIC_DRAW);
    auto stride = GLsizei(sizeof(Vertex3D));
    gl::EnableVertexAttribArray(0);
    gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex3D, position)));
    gl::EnableVertexAttribArray(1);
    gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex3D, normal)));
    gl::EnableVertexAttribArray(2);
    gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex3D, uv)));
    gl::BindVertexArray(0);
    m.count = GLsizei(i.size());
    for (std::size_t k = 0; k < meshes.size(); ++k)
        if (meshes[k].vao == 0) {
            meshes[k] = m;
            return MeshId(k + 1);
        }
    meshes.push_back(m);
    return MeshId(meshes.size());
}

MeshId Renderer::createMesh(const std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices) {
    if (!impl_->ok || vertices.empty() || indices.empty()) return 0;
    for (std::uint32_t i : indices)
        if (i >= vertices.size()) return 0;
    SDL_GL_MakeCurrent(impl_->window, impl_->context);
    return impl_->addMesh(vertices, indices);
}

void Renderer::destroyMesh(MeshId id) {
    if (id == 0 || id > impl_->meshes.size() || id == impl_->boxMesh || id == impl_->cylinder || id == impl_->sphere) return;
    GpuMesh& m = impl_->meshes[id - 1];
    if (!m.vao) return;
    SDL_GL_MakeCurrent(impl_->window, impl_->context);
    gl::DeleteVertexArrays(1, &m.vao);
    gl::DeleteBuffers(1, &m.vbo);
    gl::DeleteBuffers(1, &m.ibo);
    m = GpuMesh{};
}

MeshId boxMeshOf(Renderer::Impl& r) {
    if (!r.boxMesh) {
        std::vector<Vertex3D> v;
        std::vector<std::uint32_t> i;
        addBoxFaces(v, i);
        r.boxMesh = r.addMesh(v, i);
    }
    return r.boxMesh;
}

MeshId Renderer::cylinderMesh() {
    if (!impl_->ok) return 0;
    if (!impl_->cylinder) {
        SDL_GL_MakeCurrent(impl_->window, impl_->context);
        const int n = 48;
        std::vector<Vertex3D> v;
        std::vector<std::uint32_t> idx;
        for (int cap = 0; cap < 2; ++cap) {   // near (z = -0.5) and far caps
            float z = cap == 0 ? -0.5f : 0.5f;
            Vec3 nrm{0, 0, cap == 0 ? -1.0f : 1.0f};
            auto centre = std::uint32_t(v.size());
            v.push_back({{0, 0, z}, nrm, {0.5f, 0.5f}});
            for (int k = 0; k <= n; ++k) {
                float a = float(k) / float(n) * 2 * kPi;
                v.push_back({{0.5f * std::cos(a), 0.5f * std::sin(a), z}, nrm, {0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)}});
            }
            for (int k = 0; k < n; ++k) {
                std::uint32_t a = centre + 1 + std::uint32_t(k), b = a + 1;
                if (cap == 0) idx.insert(idx.end(), {centre, b, a});
                else idx.insert(idx.end(), {centre, a, b});
            }
        }
        auto side = std::uint32_t(v.size());
        for (int k = 0; k <= n; ++k) {
            float a = float(k) / float(n) * 2 * kPi;
            Vec3 nrm{std::cos(a), std::sin(a), 0};
            v.push_back({{0.5f * nrm.x, 0.5f * nrm.y, -0.5f}, nrm, {float(k) / float(n), 0}});
            v.push_back({{0.5f * nrm.x, 0.5f * nrm.y, 0.5f}, nrm, {float(k) / float(n), 1}});
        }
        for (int k = 0; k < n; ++k) {
            std::uint32_t a = side + 2 * std::uint32_t(k);
            idx.insert(idx.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
        }
        impl_->cylinder = impl_->addMesh(v, idx);
    }
    return impl_->cylinder;
}

MeshId Renderer::sphereMesh() {
    if (!impl_->ok) return 0;
    if (!impl_->sphere) {
        SDL_GL_MakeCurrent(impl_->window, impl_->context);
        const int rings = 24, segs = 48;
        std::vector<Vertex3D> v;
        std::vector<std::uint32_t> idx;
        for (int r = 0; r <= rings; ++r) {
            float t = float(r) / float(rings) * kPi;
            for (int s = 0; s <= segs; ++s) {
                float p = float(s) / float(segs) * 2 * kPi;
                Vec3 n{std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
                v.push_back({n * 0.5f, n, {float(s) / float(segs), float(r) / float(rings)}});
            }
        }
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segs; ++s) {
                auto a = std::uint32_t(r * (segs + 1) + s), b = a + std::uint32_t(segs + 1);
                idx.insert(idx.end(), {a, b, a + 1, a + 1, b, b + 1});
            }
        impl_->sphere = impl_->addMesh(v, idx);
    }
    return impl_->sphere;
}

}  // namespace eb::render
