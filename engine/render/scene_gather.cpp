// Turns the scene's render components into draw items.
#include <cmath>
#include <utility>

#include "engine/render/render_system.h"
#include "engine/render/texture_art.h"

namespace eb::render {

namespace {

Pose poseOf(const Transform& t) { return Pose{t.position(), t.rotation(), t.lossyScale()}; }

void alignOf(TextAlign a, HAlign& h, VAlign& v) {
    switch (a) {
    case TextAlign::TopLeft: h = HAlign::Left; v = VAlign::Top; break;
    case TextAlign::Top: h = HAlign::Center; v = VAlign::Top; break;
    case TextAlign::TopRight: h = HAlign::Right; v = VAlign::Top; break;
    case TextAlign::Left: h = HAlign::Left; v = VAlign::Middle; break;
    case TextAlign::Center: h = HAlign::Center; v = VAlign::Middle; break;
    case TextAlign::Right: h = HAlign::Right; v = VAlign::Middle; break;
    case TextAlign::BottomLeft: h = HAlign::Left; v = VAlign::Bottom; break;
    case TextAlign::Bottom: h = HAlign::Center; v = VAlign::Bottom; break;
    case TextAlign::BottomRight: h = HAlign::Right; v = VAlign::Bottom; break;
    }
}

void addComponent(const eb::Renderer& rc, DrawList& list, const TextureResolver& textures) {
    const Transform& t = rc.transform();
    const int order = rc.sortingOrder;
    if (auto* s = dynamic_cast<const SphereRenderer*>(&rc)) {
        SphereItem it;
        it.center = t.position();
        it.radius = s->radius * std::fabs(t.lossyScale().x);
        it.rotation = t.rotation();
        it.ballNumber = s->ballNumber;
        it.color = s->color;
        list.add(it, Space::World, order);
    } else if (auto* b = dynamic_cast<const BoxRenderer*>(&rc)) {
        BoxItem it;
        it.pose = poseOf(t);
        it.size = b->size;
        it.color = b->color;
        if (b->texture.valid()) {
            it.texture = textures ? textures(b->texture) : 0;
            if (float tile = textureTile(b->texture); tile > 0) {
                // Felt and wood repeat with the box's size instead of stretching.
                // The grain runs along the box's longer side.
                Vec3 s3 = it.pose.scale;
                float lx = std::fabs(b->size.x * s3.x), ly = std::fabs(b->size.y * s3.y);
                it.uvRotate = ly > lx;
                if (it.uvRotate) std::swap(lx, ly);
                it.uvScale = {std::max(1.0f, std::round(lx / tile)), std::max(1.0f, std::round(ly / tile))};
            }
        }
        list.add(it, Space::World, order);
    } else if (auto* d = dynamic_cast<const DiscRenderer*>(&rc)) {
        DiscItem it;
        it.pose = poseOf(t);
        it.radius = d->radius;
        it.softEdge = d->softEdge;
        it.color = d->color;
        list.add(it, Space::World, order);
    } else if (auto* sp = dynamic_cast<const SpriteRenderer*>(&rc)) {
        if (!sp->sprite.valid()) return;
        SpriteItem it;
        it.pose = poseOf(t);
        it.texture = textures ? textures(sp->sprite.texture) : 0;
        Vec2 size = sp->size;
        if (size.x <= 0 || size.y <= 0) {
            float ppu = sp->sprite.pixelsPerUnit > 0 ? sp->sprite.pixelsPerUnit : 100;
            size = {float(sp->sprite.texture.width()) / ppu, float(sp->sprite.texture.height()) / ppu};
        }
        it.size = size;
        if (float tile = textureTile(sp->sprite.texture); tile > 0) {
            Vec3 s3 = it.pose.scale;
            it.uvScale = {std::max(1.0f, std::round(std::fabs(size.x * s3.x) / tile)),
                          std::max(1.0f, std::round(std::fabs(size.y * s3.y) / tile))};
        }
        it.pivot = sp->sprite.pivot;
        it.color = sp->color;
        it.flipX = sp->flipX;
        it.flipY = sp->flipY;
        list.add(it, Space::World, order);
    } else if (auto* l = dynamic_cast<const LineRenderer*>(&rc)) {
        if (l->points.size() < 2) return;
        LineItem it;
        if (!l->useWorldSpace) it.pose = poseOf(t);
        it.points = l->points;
        it.width = l->width;
        it.loop = l->loop;
        it.color = l->color;
        list.add(std::move(it), Space::World, order);
    } else if (auto* tx = dynamic_cast<const TextRenderer*>(&rc)) {
        if (tx->text.empty()) return;
        TextItem it;
        it.pose = poseOf(t);
        it.text = tx->text;
        it.size = tx->fontSize;
        it.color = tx->color;
        it.bold = tx->bold;
        alignOf(tx->align, it.hAlign, it.vAlign);
        list.add(std::move(it), Space::World, order);
    }
}

}  // namespace

View viewOf(const Camera& camera) {
    View v;
    v.position = camera.transform().position();
    v.rotation = camera.transform().rotation();
    v.orthographicSize = camera.orthographicSize;
    v.background = camera.backgroundColor;
    return v;
}

void gatherScene(Engine& engine, DrawList& list, const TextureResolver& textures, View& view) {
    if (const Camera* cam = Camera::main()) view = viewOf(*cam);
    for (GameObject* o : engine.allObjects()) {
        if (o->destroyed() || !o->activeInHierarchy()) continue;
        for (const auto& c : o->components()) {
            auto* rc = dynamic_cast<const eb::Renderer*>(c.get());
            if (rc && rc->enabled()) addComponent(*rc, list, textures);
        }
    }
}

}  // namespace eb::render
