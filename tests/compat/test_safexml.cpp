// The gate in front of TinyXML for outside XML texts.
#include "compat/SafeXml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Nested(int nDepth, bool bClosed)
{
    std::string s;
    for (int i = 0; i < nDepth; ++i)
        s += "<a>";
    if (bClosed)
        for (int i = 0; i < nDepth; ++i)
            s += "</a>";
    return s;
}

} // namespace

TEST(SafeXml, DepthDeclarationsAndUnclosedMarkupDecideBeforeParsing)
{
    struct SCase {
        std::string strXml;
        bool bSafe;
    } cases[] = {
        {"<r a=\"1\"><b/><c>t</c></r>", true},
        {"<?xml version=\"1.0\"?><!-- <x><x><x> --><r><![CDATA[<<<<]]></r>", true},
        {"<r a='>'><b x=\"<<\"/></r>", true}, // markup characters inside quoted values
        {Nested(SAFE_XML_MAX_DEPTH, true), true},
        {Nested(SAFE_XML_MAX_DEPTH + 1, true), false},
        {Nested(SAFE_XML_MAX_DEPTH + 1, false), false},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false},
        {"<r><!-- never closed", false},
        {"<r><![CDATA[ never closed", false},
        {"<r attr=\"never closed>", false},
        {"</r><r>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeXml(c.strXml), c.bSafe) << c.strXml.substr(0, 80);
}

TEST(SafeXml, HugeNestingAndOversizedTextsAreRefusedWithoutParsing)
{
    TiXmlDocument doc;
    // Deep enough to exhaust the stack of the recursive parser.
    EXPECT_FALSE(ParseSafeXml("<XML_PIRNEX>" + Nested(300000, false), doc));
    EXPECT_FALSE(doc.RootElement());

    std::string strBig = "<r>" + std::string(200, 'x') + "</r>";
    EXPECT_TRUE(ParseSafeXml(strBig, doc));
    ASSERT_TRUE(doc.RootElement());
    EXPECT_FALSE(ParseSafeXml(strBig, doc, strBig.size() - 1));
    EXPECT_FALSE(doc.RootElement()); // nothing of an earlier parse is left behind
    EXPECT_FALSE(ParseSafeXml("<r><b></r>", doc)); // safe but not well-formed
}
