// The frame every page of the example site shares: the head with the
// stylesheet and the favicon, the top bar with the channel links, the search
// box and the member box, and the foot with the demo and contact links.
#pragma once

#include "engine/cms_main.h"

namespace zelkor::examples {

// The channels that have list and view pages, in the top bar's order.
inline constexpr const char16_t* kChannels[] = {u"article", u"news", u"down", u"gallery",
                                                u"shop", u"announce", u"forum"};

// A visitor's value inside a double-quoted attribute: quotes as the form
// coder writes them, "<" and ">" as entities too.
Text FieldValue(CMS_Main& cms, const Text& value);

// Writes the document head (title: the page title and the site name) and
// the top bar.
void FrameHead(CMS_Main& cms, host::Response& out);
// Writes the foot and closes the document.
void FrameFoot(CMS_Main& cms, host::Response& out);
// The member box: a sign-in link for a guest; the name, points, rank and new
// mail of a member with the member-page link and the sign-out button.
Text MemberBox(CMS_Main& cms);
// A sign-out as a small post form whose button looks like a link: sign-out
// takes effect only as a genuine post from the site's own pages. action is
// the form's address, id (when given) the button's; plain (for pages
// without the site's stylesheet) styles the form and button in place.
Text SignOutButton(const Text& action, const Text& id = Text(), bool plain = false);
// The message page inside the frame: msg (given as HTML) and a link to url.
void MessagePage(CMS_Main& cms, host::Response& out, const Text& msg, const Text& url);

}  // namespace zelkor::examples
