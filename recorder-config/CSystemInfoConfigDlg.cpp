/*
 * Shows the recorder's identity and capacity and draws a QR code that carries its cloud ID and the
 * current login. A successful 3000 reply fills the fields; then the login and the cloud ID field
 * are encoded into symbols, set into a download link and turned into an image that paintEvent
 * draws. The fields must be filled first, because the cloud ID is read back from its edit box.
 * EncodeQrPayload and DecodeQrPayload mirror each other and share the alphabet, the first key and
 * the key step, so a change to one must be made in the other.
 */
#include "recorder-config/CSystemInfoConfigDlg.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "recorder-config/qr/CQrEncoder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>

#include <tinyxml.h>

#include <cstring>
#include <memory>

namespace {

// A symbol's position is its 6-bit value, so the order is part of the format and a character may
// not occur twice.
constexpr char ALPHABET[] = "Zq3Xk9-Wv2Lr_Jc8Ht7Ga6Fs5Dp4Nm1Bx0YwEuRiTeOyPlAoKnMjQhSgIfUdCbVz";
// 64 symbols and the terminating zero.
static_assert(sizeof ALPHABET == 65);
constexpr size_t PAYLOAD_INPUT_MAX = 508;

int SymbolIndex(char c)
{
    const char* p = std::strchr(ALPHABET, c);
    // strchr also finds the terminating zero, so a zero character is ruled out here; otherwise it
    // would yield index 64.
    return c && p ? static_cast<int>(p - ALPHABET) : -1;
}

// Steps the key modulo 256: 0x9D (157) gives 4666, which wraps to 58. With these constants all 256
// values occur before the sequence repeats.
uint8_t NextKey(uint8_t k)
{
    return static_cast<uint8_t>(k * 29 + 113);
}

constexpr uint8_t FIRST_KEY = 0x9D;

struct SField {
    int nLabel, nEdit;
    const char* pszAttr;
};
// The order matters twice: entries 0 to 4 form the left column and the rest the right one, and
// BuildAppQrCode reads the cloud ID from entry 1.
constexpr SField FIELDS[CSystemInfoConfigDlg::FIELD_COUNT] = {
    {2128, 2021, "ProductModel"},   {2087, 2040, "CloudID"},       {2130, 2023, "SerialNumber"},
    {2197, 2198, "ChannelNum"},     {2199, 2200, "HdNum"},         {2201, 2202, "AlarmIn"},
    {2203, 2204, "AlarmOut"},       {2132, 2029, "SoftwareVersion"}, {2134, 2034, "HardwareVersion"},
    {2136, 2037, "ReleaseTime"},
};

} // namespace

const char* QrPayloadAlphabet()
{
    return ALPHABET;
}

int EncodeQrPayload(const std::string& strInput, std::string& strOut)
{
    const std::string strText = strInput.substr(0, PAYLOAD_INPUT_MAX);
    uint64_t nSum = 0;
    for (unsigned char c : strText)
        nSum += c;
    strOut.clear();
    // The byte sum goes out as 36 bits, highest six first: a sum of 65 gives the indices 0, 0, 0,
    // 0, 1, 1. The input limit keeps the sum at or below 129540, well within that width.
    for (int j = 5; j >= 0; --j)
        strOut += ALPHABET[(nSum >> (6 * j)) & 63];
    uint8_t k = FIRST_KEY;
    unsigned nRunning = 0;
    // Each byte is mixed with the key and shifted by the sum of the bytes before it. For a first
    // byte 'A' (0x41), m is 0x41 ^ 0x9D = 220 and s is 0, so the symbols are 220 >> 2 = 55 and 0 |
    // (9 << 2) = 36.
    for (unsigned char c : strText) {
        const unsigned m = c ^ k;
        const unsigned s = nRunning & 63;
        strOut += ALPHABET[((m >> 2) + s) & 63];
        // The low two bits of m leave four bits free; they hold a check value from the key and the
        // running sum, which the decoder compares.
        strOut += ALPHABET[(m & 3) | ((((k >> 4) ^ s) & 15) << 2)];
        nRunning += c;
        k = NextKey(k);
    }
    return static_cast<int>(strOut.size());
}

// Null arguments count as empty text, and a null pszOut only asks for the length. The output can
// need 6 + 2 * 508 symbols and a zero, 1023 bytes.
int EncodeQrPayload(const char* pszCloudId, const char* pszUser, const char* pszPassword, char* pszOut)
{
    std::string strOut;
    const std::string strText = std::string(pszUser ? pszUser : "") + ":" + (pszPassword ? pszPassword : "") + "@" +
                                (pszCloudId ? pszCloudId : "");
    const int n = EncodeQrPayload(strText, strOut);
    if (pszOut) {
        std::memcpy(pszOut, strOut.c_str(), strOut.size() + 1);
    }
    return n;
}

// On failure strText may hold the part decoded so far, so the result must be checked before the
// text is used.
bool DecodeQrPayload(const std::string& strSymbols, std::string& strText)
{
    strText.clear();
    // Six checksum symbols and whole pairs; exactly six symbols stand for an empty text.
    if (strSymbols.size() < 6 || (strSymbols.size() - 6) % 2 != 0)
        return false;
    uint64_t nSum = 0;
    for (size_t j = 0; j < 6; ++j) {
        const int n = SymbolIndex(strSymbols[j]);
        if (n < 0)
            return false;
        nSum = (nSum << 6) | static_cast<unsigned>(n);
    }
    uint8_t k = FIRST_KEY;
    unsigned nRunning = 0;
    for (size_t i = 6; i < strSymbols.size(); i += 2) {
        const int a = SymbolIndex(strSymbols[i]);
        const int b = SymbolIndex(strSymbols[i + 1]);
        if (a < 0 || b < 0)
            return false;
        const unsigned s = nRunning & 63;
        if (((static_cast<unsigned>(b) >> 2) & 15) != (((k >> 4) ^ s) & 15))
            return false;
        // Undoes the shift modulo 64; the unsigned difference may wrap, and the mask still gives
        // the right value. The pair 55, 36 with s = 0 gives 220, and 220 ^ 0x9D is 'A' again.
        const unsigned m = ((((static_cast<unsigned>(a) - s) & 63) << 2) | (static_cast<unsigned>(b) & 3)) & 0xFF;
        const unsigned char c = static_cast<unsigned char>(m ^ k);
        strText += static_cast<char>(c);
        // The sum must grow by the decoded byte, as in the encoder, or the next pair would be read
        // with the wrong shift.
        nRunning += c;
        k = NextKey(k);
    }
    return nRunning == nSum;
}

// Read anew on each call; a key that is not set falls back to its default.
SQrDownload QrDownloadSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "VQ", "ZoltConfig");
    settings.beginGroup("MobileApp");
    SQrDownload dl;
    dl.strHost = settings.value("DownloadHost", "app.zoltview.com").toString().toStdString();
    dl.strPackage = settings.value("Package", "com.zolt.view").toString().toStdString();
    dl.strSrc = settings.value("Src", "1").toString().toStdString();
    return dl;
}

std::string BuildQrText(const SQrDownload& dl, const std::string& strPayload)
{
    // The payload needs no escaping, as its symbols are letters, digits, '-' and '_'.
    return "http://" + dl.strHost + "/app/get?pkg=" + dl.strPackage + "&src=" + dl.strSrc + "&code=" + strPayload;
}

CSystemInfoConfigDlg::CSystemInfoConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_SYSINFO, IDD, {3000})
{
    QFont fontBold(QStringLiteral("宋体"));
    fontBold.setPointSize(10);
    fontBold.setWeight(QFont::Bold);
    MakeLabel(this, 2196, 10, 6, 80, 10)->setFont(fontBold);
    MakeLine(this, 10, 18, 470);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const int x = i < 5 ? 20 : 250;
        // Five rows per column, 17 units apart: entry 7 lands in the right column at y = 60.
        const int y = 26 + (i % 5) * 17;
        MakeLabel(this, FIELDS[i].nLabel, x, y + 2, 60, 8);
        m_edits[static_cast<size_t>(i)] = MakeEdit(this, FIELDS[i].nEdit, x + 75, y, 130);
        m_edits[static_cast<size_t>(i)]->setReadOnly(true);
    }
    MakeLabel(this, 2137, 10, 118, 80, 10)->setFont(fontBold);
    MakeLine(this, 10, 130, 470);
    m_labelCaption = new QLabel(this);
    m_labelCaption->setObjectName(QString::number(IDC_CAPTION));
    m_labelCaption->setGeometry(Dlu(28, 231, 172, 28));
    m_labelCaption->setWordWrap(true);
    m_labelCaption->setFont(fontBold);
}

void CSystemInfoConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    if (ReplyCode(ev.nCode) != 3000 || ReplyFailed(ev.nCode) || CurrentSetCode(m_pOwner) != 3000)
        return;
    ZoltTrace(ev.strData + "\n");
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseReply(doc, ev.strData);
    if (!pRoot)
        return;
    if (!pRoot->FirstChild()) {
        for (int i = 0; i < FIELD_COUNT; ++i)
            if (const char* v = pRoot->Attribute(FIELDS[i].pszAttr))
                m_edits[static_cast<size_t>(i)]->setText(QString::fromUtf8(v));
    }
    BuildAppQrCode();
}

void CSystemInfoConfigDlg::BuildAppQrCode()
{
    const CDevInfo* pDev = m_pOwner->m_pCurDevInfo;
    // The app logs in as the account the window logged in with.
    const std::string strUser = pDev ? pDev->szUser : std::string();
    const std::string strPassword = pDev ? pDev->szPassword : std::string();
    const std::string strCloudId = m_edits[1]->text().toStdString();
    m_labelCaption->setText(ZoltText(1390));
    std::string strPayload;
    EncodeQrPayload(strUser + ":" + strPassword + "@" + strCloudId, strPayload);
    m_strQrText = BuildQrText(QrDownloadSettings(), strPayload).substr(0, 1023);
    MakeQrImage();
}

bool CSystemInfoConfigDlg::MakeQrImage()
{
    auto pEncoder = std::make_unique<CQrEncoder>();
    if (!pEncoder->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, m_strQrText.c_str(),
                          static_cast<int>(m_strQrText.size()))) {
        ZoltTrace("system information: the QR code could not be made\n");
        return false;
    }
    const int n = pEncoder->SymbolSize();
    QImage img(n, n, QImage::Format_Indexed8);
    // An identity grey palette, so the module constants written as pixels are themselves the grey
    // levels.
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, i, i));
    img.setColorTable(palette);
    // Stored rows run from the bottom of the picture; row r holds module line r.
    for (int r = 0; r < n; ++r) {
        uchar* pLine = img.scanLine(n - 1 - r);
        for (int x = 0; x < n; ++x)
            pLine[x] = pEncoder->IsDark(r, x) ? CQrEncoder::MODULE_DARK : CQrEncoder::MODULE_LIGHT;
    }
    m_imgQr = img;
    m_bQrReady = true;
    update();
    return true;
}

void CSystemInfoConfigDlg::paintEvent(QPaintEvent* pEvent)
{
    CConfigPage::paintEvent(pEvent);
    if (!m_bQrReady)
        return;
    QPainter p(this);
    // Without smoothing, the modules keep hard edges when the small image, one pixel per module,
    // is stretched to QR_SIZE.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(QR_LEFT, QR_TOP, QR_SIZE, QR_SIZE), m_imgQr);
}
