/*
 * Turns frames into length-prefixed big-endian bytes and back, and makes the login's nonce and
 * digest. EncodeFrame and CFrameReader::Next mirror each other, so a change to field order or
 * header size must reach both. Received bytes enter through Append in pieces of any size; Next is
 * then called until it stops returning Frame, since one piece may complete several. The reader
 * takes no lock.
 */
#include "sdk/pondel/PondelProtocol.h"

#include <sodium.h>

#include <cstring>

namespace pondel {

namespace {

constexpr size_t HEADER_BYTES = 1 + 4 + 4; // kind, seq, code

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

uint32_t GetU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string Hex(const unsigned char* p, size_t n)
{
    static const char* const s_digits = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += s_digits[p[i] >> 4];
        s += s_digits[p[i] & 15];
    }
    return s;
}

} // namespace

std::vector<uint8_t> EncodeFrame(const SFrame& frame)
{
    std::vector<uint8_t> out;
    out.reserve(4 + HEADER_BYTES + frame.strText.size());
    // The prefix leaves out its own 4 bytes: a 5-byte text gives 14, and 18 bytes in all.
    PutU32(out, static_cast<uint32_t>(HEADER_BYTES + frame.strText.size()));
    out.push_back(frame.nKind);
    PutU32(out, frame.nSeq);
    PutU32(out, static_cast<uint32_t>(frame.nCode));
    out.insert(out.end(), frame.strText.begin(), frame.strText.end());
    return out;
}

void CFrameReader::Append(const uint8_t* pData, size_t nLen)
{
    if (m_nPos > 0 && m_nPos == m_buf.size()) {
        m_buf.clear();
        m_nPos = 0;
    }
    m_buf.insert(m_buf.end(), pData, pData + nLen);
}

CFrameReader::Result CFrameReader::Next(SFrame& frame)
{
    const size_t nAvail = m_buf.size() - m_nPos;
    if (nAvail < 4)
        return Result::NeedMore;
    const uint8_t* p = m_buf.data() + m_nPos;
    const uint32_t nLen = GetU32(p);
    // Checked before the body has arrived, so an oversized length is not waited for. The lower
    // bound keeps nLen - HEADER_BYTES from wrapping. Bad consumes nothing, so later calls return
    // it again.
    if (nLen > MAX_FRAME_BYTES || nLen < HEADER_BYTES)
        return Result::Bad;
    if (nAvail < 4 + size_t(nLen))
        return Result::NeedMore;
    frame.nKind = p[4];
    frame.nSeq = GetU32(p + 5);
    frame.nCode = static_cast<int32_t>(GetU32(p + 9));
    frame.strText.assign(reinterpret_cast<const char*>(p + 4 + HEADER_BYTES), nLen - HEADER_BYTES);
    m_nPos += 4 + size_t(nLen);
    // Erasing only when over half is read moves fewer bytes than were consumed; p dangles
    // afterwards.
    if (m_nPos > 256 * 1024 && m_nPos * 2 > m_buf.size()) { // keep the buffer from growing without end
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_nPos));
        m_nPos = 0;
    }
    return Result::Frame;
}

std::string LoginDigest(const std::string& strNonce, const std::string& strUser, const std::string& strPassword)
{
    // A repeated sodium_init returns 1, so only a negative value is failure, reported as an empty
    // string.
    if (sodium_init() < 0)
        return {};
    const std::string strInput = strNonce + ":" + strUser + ":" + strPassword;
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(strInput.data()), strInput.size());
    return Hex(hash, sizeof hash);
}

std::string MakeNonce()
{
    if (sodium_init() < 0)
        return {};
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return Hex(bytes, sizeof bytes);
}

} // namespace pondel
