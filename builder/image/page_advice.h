// What a page brought from elsewhere does that the device does not: a form that posts to a form handler,
// which the device answers for GET only (it ignores the post and sends nothing). Found in the page's text
// as it stands, with the line and column of the form's tag, for the make's warnings.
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

}  // namespace brindlecor::builder
