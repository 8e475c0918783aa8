#include "engine/render/shaders.h"

#include <spdlog/spdlog.h>

namespace eb::render {

namespace {

// Shared lighting: a key light above and to the upper left of the table, a
// weak fill from the camera, and a lamp pool that is brightest at the view
// centre (uLamp: centre xy, half extents zw).
const char* kLighting = R"(
uniform vec3 uLightDir;      // towards the light
uniform vec4 uLamp;
uniform float uLampOn;
float lampAt(vec2 p) {
    vec2 q = (p - uLamp.xy) / max(uLamp.zw, vec2(1e-4));
    float fall = clamp(dot(q, q) * 0.55 - 0.02, 0.0, 1.0);
    return mix(1.0, 1.10 - 0.36 * fall, uLampOn);
}
)";

const char* kSphereVs = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iCenter;   // xyz centre, w radius
layout(location = 2) in vec4 iRotation; // quaternion
layout(location = 3) in vec4 iColor;
layout(location = 4) in float iLayer;
uniform mat4 uViewProj;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform float uPixelsPerUnit;
out vec2 vCorner;
out vec4 vRotation;
out vec4 vColor;
out float vLayer;
out vec3 vCenter;
out float vRadius;
out float vLod;
void main() {
    float margin = 1.0 + 2.0 / max(iCenter.w * uPixelsPerUnit, 1.0);
    vec2 c = aCorner * margin;
    vec3 world = iCenter.xyz + (uCamRight * c.x + uCamUp * c.y) * iCenter.w;
    gl_Position = uViewProj * vec4(world, 1.0);
    vCorner = c;
    vRotation = iRotation;
    vColor = iColor;
    vLayer = iLayer;
    vCenter = iCenter.xyz;
    vRadius = iCenter.w;
    // Texels per radian of the ball picture against pixels per radian on screen.
    vLod = max(log2(81.5 / max(iCenter.w * uPixelsPerUnit, 0.5)), 0.0);
}
)";

const char* kSphereFs = R"(
in vec2 vCorner;
in vec4 vRotation;
in vec4 vColor;
in float vLayer;
in vec3 vCenter;
in float vRadius;
in float vLod;
uniform highp sampler2DArray uBalls;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform vec3 uDepth;   // camera z, near, far
out vec4 fragColor;
vec3 rotateByInverse(vec4 q, vec3 v) {
    vec3 u = -q.xyz;
    vec3 t = 2.0 * cross(u, v);
    return v + q.w * t + cross(u, t);
}
void main() {
    float r = length(vCorner);
    float aa = max(fwidth(r), 1e-4);
    float coverage = 1.0 - smoothstep(1.0 - aa, 1.0, r);
    if (coverage <= 0.0) discard;
    vec2 p = vCorner / max(r, 1.0);
    float nz = sqrt(max(0.0, 1.0 - dot(p, p)));
    vec3 n = normalize(uCamRight * p.x + uCamUp * p.y + vec3(0.0, 0.0, -nz));
    vec3 d = rotateByInverse(vRotation, n);
    const float PI = 3.14159265;
    vec2 uv = vec2((atan(d.z, d.y) + PI) / (2.0 * PI), (PI * 0.5 - asin(clamp(d.x, -1.0, 1.0))) / PI);
    vec3 albedo = textureLod(uBalls, vec3(uv, vLayer), vLod).rgb * vColor.rgb;

    vec3 L = normalize(uLightDir);
    vec3 V = vec3(0.0, 0.0, -1.0);
    vec3 H = normalize(L + V);
    float diffuse = max(dot(n, L), 0.0);
    float fill = max(dot(n, V), 0.0);
    float shine = pow(max(dot(n, H), 0.0), 110.0) * 0.85 + pow(max(dot(n, H), 0.0), 14.0) * 0.10;
    float rim = pow(1.0 - fill, 3.0);
    vec3 surface = (vec3(0.20) + 0.72 * diffuse + 0.22 * fill) * albedo;
    surface += vec3(shine);
    surface += rim * 0.10 * vec3(0.75, 0.85, 1.0);
    vec3 world = vCenter + (uCamRight * p.x + uCamUp * p.y) * vRadius;
    surface *= mix(1.0, lampAt(world.xy), 0.6);
    fragColor = vec4(surface, coverage * vColor.a);
    float z = vCenter.z - nz * vRadius;
    gl_FragDepth = clamp((z - uDepth.x - uDepth.y) / (uDepth.z - uDepth.y), 0.0, 1.0);
}
)";

const char* kMeshVs = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat4 uNormalMatrix;
uniform vec2 uUvScale;
uniform float uUvRotate;
out vec2 vUv;
out vec2 vWorld;
out float vShade;
out float vSpec;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    gl_Position = uViewProj * world;
    vUv = (uUvRotate > 0.5 ? vec2(aUv.y, aUv.x) : aUv) * uUvScale;
    vWorld = world.xy;
    // Rails, cushions and the bed are flat faces seen from an orthographic
    // camera: their light is the same over a face, so it is lit per vertex;
    // only the lamp pool is per pixel.
    vec3 n = normalize((uNormalMatrix * vec4(aNormal, 0.0)).xyz);
    vec3 L = normalize(uLightDir);
    vec3 V = vec3(0.0, 0.0, -1.0);
    vShade = 0.30 + 0.62 * max(dot(n, L), 0.0) + 0.16 * max(dot(n, V), 0.0);
    vSpec = pow(max(dot(n, normalize(L + V)), 0.0), 24.0) * 0.12;
}
)";

const char* kMeshFs = R"(
in vec2 vUv;
in vec2 vWorld;
in float vShade;
in float vSpec;
uniform sampler2D uTexture;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
    vec4 base = texture(uTexture, vUv) * uColor;
    fragColor = vec4((base.rgb * vShade + vec3(vSpec)) * lampAt(vWorld), base.a);
}
)";

const char* kFlatVs = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aExtra;
layout(location = 4) in vec4 aParams;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
out vec4 vExtra;
flat out vec4 vParams;
void main() {
    gl_Position = uViewProj * vec4(aPosition, 1.0);
    vUv = aUv;
    vColor = aColor;
    vExtra = aExtra;
    vParams = aParams;
}
)";

const char* kFlatFs = R"(
in vec2 vUv;
in vec4 vColor;
in vec4 vExtra;
flat in vec4 vParams;
uniform sampler2D uTexture;
uniform sampler2D uAtlas;
out vec4 fragColor;
float roundedBox(vec2 p, vec2 half_, float r) {
    vec2 q = abs(p) - half_ + vec2(r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
    int mode = int(vParams.x + 0.5);
    vec4 c = vColor;
    if (mode == 0) {
        c *= texture(uTexture, vUv);
    } else if (mode == 1) {
        float v = texture(uAtlas, vUv).r;
        float w = max(fwidth(v) * 0.75, 1e-3);
        c.a *= smoothstep(0.5 - w, 0.5 + w, v);
    } else if (mode == 2) {
        float r = length(vExtra.xy);
        float soft = vParams.y;
        float a;
        if (soft > 0.0) a = 1.0 - smoothstep(1.0 - soft, 1.0, r);
        else { float w = max(fwidth(r), 1e-4); a = 1.0 - smoothstep(1.0 - w, 1.0, r); }
        c.a *= a;
    } else if (mode == 3) {
        float x = abs(vExtra.x);
        float edge = max(vParams.y, 1e-3);
        c.a *= 1.0 - smoothstep(1.0 - edge * 2.0, 1.0, x);
    } else {
        c *= texture(uTexture, vUv);
        vec2 p = vExtra.xy, h = vExtra.zw;
        float corner = vParams.y;
        float a = 1.0;
        if (corner < 0.0) {
            float r = length(p / max(h, vec2(1e-4)));
            float w = max(fwidth(r), 1e-4);
            a = 1.0 - smoothstep(1.0 - w, 1.0, r);
        } else if (corner > 0.0) {
            float d = roundedBox(p, h, corner);
            a = clamp(0.5 - d / max(fwidth(d), 1e-4), 0.0, 1.0);
        }
        int fill = int(vParams.w + 0.5);
        bool ccw = fill >= 4;
        if (ccw) fill -= 4;
        float amount = vParams.z;
        if (fill == 1) {
            float t = (p.x / max(h.x, 1e-4)) * 0.5 + 0.5;
            if (ccw) t = 1.0 - t;
            if (t > amount) a = 0.0;
        } else if (fill == 2) {
            float t = (p.y / max(h.y, 1e-4)) * 0.5 + 0.5;
            if (ccw) t = 1.0 - t;
            if (t > amount) a = 0.0;
        } else if (fill == 3) {
            float ang = atan(ccw ? -p.x : p.x, p.y);
            if (ang < 0.0) ang += 6.2831853;
            if (ang / 6.2831853 > amount) a = 0.0;
        }
        c.a *= a;
    }
    if (c.a <= 0.002) discard;
    fragColor = c;
}
)";

GLuint compile(GLenum type, const std::string& source, const char* name) {
    GLuint s = gl::CreateShader(type);
    const char* text = source.c_str();
    gl::ShaderSource(s, 1, &text, nullptr);
    gl::CompileShader(s);
    GLint ok = 0;
    gl::GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl::GetShaderInfoLog(s, sizeof log, nullptr, log);
        spdlog::error("{} {} shader does not compile: {}", name, type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        gl::DeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

const ShaderSources kSphereShader{kSphereVs, kSphereFs};
const ShaderSources kMeshShader{kMeshVs, kMeshFs};
const ShaderSources kFlatShader{kFlatVs, kFlatFs};

GLuint buildProgram(const ShaderSources& src, bool gles, const std::vector<const char*>& attributes, const char* name) {
    std::string header = gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                              : "#version 330 core\n";
    GLuint vs = compile(GL_VERTEX_SHADER, header + kLighting + src.vertex, name);
    GLuint fs = compile(GL_FRAGMENT_SHADER, header + kLighting + src.fragment, name);
    if (!vs || !fs) {
        if (vs) gl::DeleteShader(vs);
        if (fs) gl::DeleteShader(fs);
        return 0;
    }
    GLuint p = gl::CreateProgram();
    gl::AttachShader(p, vs);
    gl::AttachShader(p, fs);
    for (std::size_t i = 0; i < attributes.size(); ++i) gl::BindAttribLocation(p, GLuint(i), attributes[i]);
    gl::LinkProgram(p);
    gl::DeleteShader(vs);
    gl::DeleteShader(fs);
    GLint ok = 0;
    gl::GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl::GetProgramInfoLog(p, sizeof log, nullptr, log);
        spdlog::error("{} program does not link: {}", name, log);
        gl::DeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace eb::render
