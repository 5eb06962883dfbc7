/*
 * Checks postedForms on single tags and on a page with two forms, and checks looksLikeHtml on real
 * documents and on texts that only resemble one.
 */
#include "builder/site/page_advice.h"

#include <gtest/gtest.h>

namespace brindlecor::builder {
namespace {

TEST(PageAdvice, FormsThatPostToAFormHandlerAreFoundWithTheirPlace) {
    // One row per page, giving its text, the page's own name and where the finding must be.
    const struct {
        const char* page;
        const char* self;
        int line, column;  // 0: nothing found
    } cases[] = {
        {"<form method=\"post\" action=\"led.kvi\">", "", 1, 1},
        {"<p>\n  <FORM Action='set.KVI?x=1#top' METHOD=Post>", "", 2, 3},
        {"<form action=cgi/led.kvi method=post>", "", 1, 1},
        {"<form\n method = \"post\"\n action=\"led.kvi\" >", "", 1, 1},
        {"x <form method=\"post\">", "set.kvi", 1, 3},  // a form handler that posts to itself
        {"<form method=\"get\" action=\"led.kvi\">", "", 0, 0},
        {"<form action=\"led.kvi\">", "", 0, 0},  // GET is the default
        {"<form method=\"post\" action=\"/login\">", "", 0, 0},
        {"<form method=\"post\">", "", 0, 0},  // a page that is no form handler posts to itself
        {"<formula method=\"post\" action=\"led.kvi\">", "", 0, 0},
        {"<form method=\"post\" action=\"led.kvi\"", "", 1, 1},  // the page ends inside the tag
        {"<form method=\"post\" data-x=\"a>b\" action=\"led.kvi\">", "", 1, 1},
    };
    // Each case expects exactly one finding at its line and column, or none when line is 0.
    for (const auto& c : cases) {
        const std::vector<PageAdvice> found = postedForms(c.page, c.self);
        if (c.line == 0) {
            EXPECT_TRUE(found.empty()) << c.page;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.page;
        EXPECT_EQ(found[0].line, c.line) << c.page;
        EXPECT_EQ(found[0].column, c.column) << c.page;
    }
    const std::vector<PageAdvice> two =
        postedForms("<form method=post action=a.kvi></form>\n<form method=post action=b.kvi>");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].line, 2);
    EXPECT_EQ(two[0].text,
              "<form method=\"post\"> sends to a.kvi, a form handler, which the device answers for GET only; "
              "make the form method=\"get\"");
}

TEST(PageAdvice, HtmlIsKnownByItsStart) {
    for (const char* html :
         {"<!DOCTYPE html>\n<html>", "\xEF\xBB\xBF  <html lang=en>", "\r\n<!doctype HTML>"})
        EXPECT_TRUE(looksLikeHtml(html)) << html;
    // Only the very start counts, so an html tag inside a comment, an XML declaration or an empty
    // text is not HTML.
    for (const char* other : {"<?xml version=\"1.0\"?>", "body { }", "", "<!-- <html> -->", "GIF89a"})
        EXPECT_FALSE(looksLikeHtml(other)) << other;
}

}  // namespace
}  // namespace brindlecor::builder
