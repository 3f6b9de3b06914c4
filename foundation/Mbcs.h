// Multibyte text and the pinyin-initial matching behind the device-tree
// search box: typing "sxt" finds a name whose characters read she xiang tou.
//
// The byte-level functions work on GB2312/GBK/GB18030 bytes, as the names
// appear in the Windows client's files and on the wire: a byte at 0x80 or above
// starts a two-byte character (a GB18030 four-byte character, whose second
// byte is a digit, counts as one character too). The *Utf8 forms convert
// UTF-8 texts first.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

int GetMbcsCharCount(const std::string& strText);
std::string MbcsLeft(const std::string& strText, int n);
std::string MbcsRight(const std::string& strText, int n);

// True when the two-byte GB2312 character lies in the range of the given
// (lower-case) pinyin initial.
bool IsPinyinInitial(unsigned char lead, unsigned char trail, char letter);

// Compares two texts of the same character count character by character:
// a typed letter matches a Chinese character by its pinyin initial or a
// letter in either case; a typed Chinese character matches only itself.
bool MatchPinyinInitials(const std::string& strName, const std::string& strTyped);

// The search-box test with an optional wildcard character (the device tree
// uses '*' and bAnywhere false).
bool PinyinFuzzyMatch(const std::string& strName, const std::string& strPattern, bool bAnywhere, char wildcard);

bool PinyinFuzzyMatchUtf8(const std::string& strNameUtf8, const std::string& strPatternUtf8, bool bAnywhere,
                          char wildcard);

// A bounded queue of byte buffers: at most 50 items; a push beyond that drops
// the oldest. Every operation runs under the queue's own lock.
class CBufferQueue {
public:
    static constexpr size_t CAPACITY = 50;

    void Push(std::vector<unsigned char> buffer);
    // Hands the oldest buffer to the caller; false when the queue is empty.
    bool Pop(std::vector<unsigned char>& buffer);
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex m_mtx;
    std::deque<std::vector<unsigned char>> m_items;
};
