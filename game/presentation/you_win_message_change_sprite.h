#pragma once
// The end-of-match banner: it shows the winning picture unless switched to
// the losing one (changeSprite), and once its animation
// "YouWinMessageAnimation" ends it leaves the table (loadWinnerScene):
// offline straight back to the menu, online to the result screen.
#include <string>

#include "platform/engine.h"

namespace eb::game {

class YouWinMessageChangeSprite : public Behaviour {
public:
    Sprite other;                    // the losing picture
    UIImage* image = nullptr;        // the banner's own picture
    UIText* title = nullptr;         // the banner's headline ...
    std::string otherTitle;          // ... and the losing one
    Color otherTitleColor{1, 1, 1, 1};
    UIText* caption = nullptr;       // offline: whose match it was

    void changeSprite();
    void loadWinnerScene();
    void setCaption(const std::string& text);

    static constexpr const char* kAnimation = "YouWinMessageAnimation";
};

}  // namespace eb::game
