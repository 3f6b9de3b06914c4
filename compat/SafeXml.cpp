/*
 * Scans XML text in one pass with a depth counter before TinyXML may parse it. The scan jumps from
 * one '<' to the next and skips each construct whole, so markup inside comments, CDATA and
 * processing instructions is not counted. ParseSafeXml checks size, then scans, then parses.
 */
#include "compat/SafeXml.h"

bool IsSafeXml(std::string_view s, int nMaxDepth)
{
    int nDepth = 0;
    size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos) {
        std::string_view rest = s.substr(i);
        if (rest.starts_with("<!--")) {
            // Starting at i + 4 keeps the opening's own dashes from serving as the close, so
            // "<!-->" alone is refused.
            size_t e = s.find("-->", i + 4);
            if (e == std::string_view::npos)
                return false;
            i = e + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            size_t e = s.find("]]>", i + 9);
            if (e == std::string_view::npos)
                return false;
            i = e + 3;
        } else if (rest.starts_with("<!")) {
            // Must stay below the comment and CDATA tests, which also start with "<!".
            return false;
        } else if (rest.starts_with("<?")) {
            size_t e = s.find("?>", i + 2);
            if (e == std::string_view::npos)
                return false;
            i = e + 2;
        } else if (rest.starts_with("</")) {
            if (--nDepth < 0)
                return false;
            i += 2;
        } else {
            // A start tag: its end is the first '>' outside quoted values.
            char cQuote = 0;
            size_t j = i + 1;
            for (; j < s.size(); ++j) {
                char c = s[j];
                if (cQuote) {
                    if (c == cQuote)
                        cQuote = 0;
                } else if (c == '"' || c == '\'') {
                    cQuote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= s.size())
                return false;
            // A self-closing tag leaves the depth alone: with a limit of 2, "<a><b/><c>" reaches 2
            // and passes, while one more nested start tag is refused.
            if (s[j - 1] != '/' && ++nDepth > nMaxDepth)
                return false;
            i = j + 1;
        }
    }
    return true;
}

bool ParseSafeXml(const std::string& strXml, TiXmlDocument& doc, size_t nMaxBytes, int nMaxDepth)
{
    doc.Clear();
    if (strXml.size() > nMaxBytes || !IsSafeXml(strXml, nMaxDepth))
        return false;
    doc.Parse(strXml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error() && doc.RootElement();
}
