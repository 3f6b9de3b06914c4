// The gate in front of TinyXML for every XML text that comes from another
// host or program (network messages and their bodies, SOAP answers, server
// replies).
//
// TinyXML parses recursively and its cost grows with the square of the
// nesting depth: a peer that sends a few hundred thousand nested elements
// exhausts the stack. These checks scan the text once, without recursion,
// and refuse it before TinyXML sees it when it is nested too deeply, is too
// large, or carries a DOCTYPE (entity declarations are never needed here).
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <string>
#include <string_view>

// No message the program exchanges nests anywhere near this.
constexpr int SAFE_XML_MAX_DEPTH = 48;
// The largest outside XML text parsed unless a caller asks for less.
constexpr size_t SAFE_XML_MAX_BYTES = 4 * 1024 * 1024;

// True when the text nests no deeper than nMaxDepth, has no DOCTYPE or
// other "<!" declaration, and every comment, CDATA section, processing
// instruction and tag is closed.
bool IsSafeXml(std::string_view strXml, int nMaxDepth = SAFE_XML_MAX_DEPTH);

// Parses an outside text (UTF-8) into doc when it is no larger than
// nMaxBytes and IsSafeXml holds. False when it is refused or not
// well-formed; doc then holds nothing to rely on.
bool ParseSafeXml(const std::string& strXml, TiXmlDocument& doc, size_t nMaxBytes = SAFE_XML_MAX_BYTES,
                  int nMaxDepth = SAFE_XML_MAX_DEPTH);
