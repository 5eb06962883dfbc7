// What a page brought from elsewhere does that the device does not: a form that posts to a form handler,
// which the device answers for GET only (it ignores the post and sends nothing), found in the page's text
// as it stands with the line and column of the form's tag; and an HTML page under an extension that is no
// page type, for the make's warnings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlecor::builder {

struct PageAdvice {
    int line = 1;    // of the tag's "<"
    int column = 1;  // in bytes, from 1
    std::string text;
};

// Every <form method="post"> of the page whose action is a form handler (a .kvi file); one without an
// action posts to the page itself, which counts when the page is a form handler named selfName ("" for
// another page).
std::vector<PageAdvice> postedForms(std::string_view page, std::string_view selfName = {});

// True for the bytes of an HTML document: after blanks (and a UTF-8 byte order mark), "<!doctype html" or
// "<html", in any case.
bool looksLikeHtml(std::string_view bytes);

}  // namespace brindlecor::builder
