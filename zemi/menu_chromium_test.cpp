// Menu roles and the page context menu on real pages: the framework runs
// on the Chromium double, so the bridge script and the edit commands run in
// the browser.
#include "zemi/chromium_fixture.h"
#include "zemi/context_menu.h"
#include "zemi/menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zemi {
namespace {

class MenuChromiumTest : public ChromiumPageTest {
 protected:
  // Runs `body` with a window showing `html`, its DOM ready, then quits.
  void withHTML(const std::string& html, const std::function<void(const std::shared_ptr<Window>&)>& body) {
    withPage([&](zemi::Page& page) { page.LoadHTML(html, "https://tidebox.test/"); }, body);
  }
};

TEST_F(MenuChromiumTest, ARightClickAtZoomOnALinkFillsTheIncompleteTarget) {
  withHTML("<body style=\"margin:0\"><a href=\"/album/7\" style=\"position:absolute;left:40px;top:60px;"
           "display:block;width:200px;height:40px\">Blue album</a></body>",
           [&](const std::shared_ptr<Window>& w) {
             std::optional<ContextMenuEvent> seen;
             Remover remove = w->Page()->OnContextMenu([&](ContextMenuEvent& e) { seen = e; });
             w->Page()->SetZoomFactor(1.5);
             ASSERT_EQ(inPage(w, "String(devicePixelRatio)"), "1.5");
             // The link's middle, (140, 80) in CSS pixels, is (210, 120) in the web view.
             auto& n = chromiumOf(w);
             std::optional<base::Status> clicked;
             n.RightClick(210, 120, [&](base::Status s) { clicked = s; });
             ASSERT_TRUE(until([&] { return w->scripts.contextTarget.has_value(); }));
             EXPECT_EQ(w->scripts.contextTarget->LinkURL, "https://tidebox.test/album/7");
             EXPECT_NEAR(w->scripts.contextTarget->X, 140, 1);
             EXPECT_NEAR(w->scripts.contextTarget->Y, 80, 1);
             ASSERT_TRUE(until([&] { return clicked.has_value(); }));
             EXPECT_TRUE(clicked->ok());

             platform::ContextMenu request;
             request.Pointer = true;
             request.X = 210;
             request.Y = 120;
             request.Complete = false;
             auto copy = std::make_shared<platform::MenuItem>();
             copy->Native = 1;
             copy->Name = "copyLinkLocation";
             copy->Label = "Copy link";
             request.Items = {copy};
             platform::ContextMenuResponse answer = n.RequestContextMenu(request);
             EXPECT_TRUE(answer.Default);
             ASSERT_TRUE(seen);
             EXPECT_EQ(seen->LinkURL, "https://tidebox.test/album/7");
             EXPECT_EQ(seen->LinkText, "Blue album");
           });
}

TEST_F(MenuChromiumTest, SelectAllAndCopyRolesActOnThePagesSelection) {
  withHTML("<body><p id=\"lyrics\">Sing a song of sixpence</p><script>"
           "addEventListener('copy', () => { window.copied = String(getSelection()); });"
           "</script></body>",
           [&](const std::shared_ptr<Window>& w) {
             EXPECT_EQ(inPage(w, "String(getSelection())"), "");
             // The page's commands run in order: each script sees the one before done.
             performRole("selectAll", w);
             ASSERT_EQ(inPage(w, "String(getSelection()).trim()"), "Sing a song of sixpence");
             // The person's press on the page, as when the menu was opened
             // on it, lets the page's copy reach the clipboard.
             std::optional<base::Status> pressed;
             chromiumOf(w).RightClick(20, 20, [&](base::Status s) { pressed = s; });
             ASSERT_TRUE(until([&] { return pressed.has_value(); }));
             EXPECT_EQ(inPage(w, "String(getSelection()).trim()"), "Sing a song of sixpence");
             performRole("copy", w);
             EXPECT_EQ(inPage(w, "String(window.copied || '').trim()"), "Sing a song of sixpence");
           });
}

}  // namespace
}  // namespace zemi
