// What the settings-page tests share: painting a page (its layout happens in
// paint), running the message loop, comparing control bounds, and a fixture
// with the logic on the virtual ports whose settings seams are put back.
#pragma once

#include "TestSupport.h"
#include "settings/SettingWindow.h"
#include <initializer_list>

// Paint a component once and return the picture.
inline juce::Image Paint(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds()); }

// Run the message loop until the condition holds (at most 5 s, for a loaded machine).
template <typename Pred>
bool PumpUntil(Pred pred)
{
    for (int waited = 0; waited < 5000 && !pred(); waited += 10)
        Pump(10);
    return pred();
}

// Does the page's picture show exactly this text in the box, as its paint
// draws a label (white, height 16, left, on the window background) or a
// section title band? The same text is drawn at the same place into a blank
// picture and the box compared pixel by pixel.
enum class Drawn { Label, Title };
inline ::testing::AssertionResult ShowsText(juce::Component& page, const juce::Image& shot, Drawn kind,
                                            const juce::String& text, juce::Rectangle<int> box)
{
    juce::Image want(shot.getFormat(), shot.getWidth(), shot.getHeight(), true);
    {
        juce::Graphics g(want);
        g.fillAll(page.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
        g.setColour(juce::Colours::white);
        g.setFont(16.0f);
        if (kind == Drawn::Title)
            SettingsComponent::drawTitle(text, g, box.getY(), box.getWidth());
        else
            g.drawText(text, box, juce::Justification::left, true);
    }
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (shot.getPixelAt(x, y) != want.getPixelAt(x, y))
                return ::testing::AssertionFailure() << "\"" << text << "\" is not what " << box.toString()
                                                     << " shows (first difference at " << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

struct Bounds
{
    juce::Component* c;
    juce::Rectangle<int> r;
};

inline void ExpectBounds(std::initializer_list<Bounds> rows)
{
    for (const auto& row : rows)
        EXPECT_EQ(row.c->getBounds(), row.r) << row.c->getBounds().toString() << " wanted " << row.r.toString();
}

// A page built on the logic rig; the seams a test answered are put back.
class SettingsPageTest : public ::testing::Test
{
protected:
    ~SettingsPageTest() override { settingsSeams() = SettingsSeams(); }

    LogicRig rig;
};
