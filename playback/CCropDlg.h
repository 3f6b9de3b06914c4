// The clip cutting dialog (dialog 373): cuts a stretch of time out of an
// AVI record file into a new AVI file in a chosen folder (an MP4 record
// into a new MP4 file). The record search
// page opens it with the file of its selected pane.
//
// The file dialogs and the closing notice go through ICropDlgUi, which
// tests replace. UI thread only; a cut runs to its end in the Cut handler.
#pragma once

#include <QDialog>

#include <ctime>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// What the dialog asks of the desktop.
class ICropDlgUi {
public:
    virtual ~ICropDlgUi() = default;
    // One existing .avi or .mp4 file; "" when cancelled.
    virtual std::string ChooseSourceFile(QWidget* pOwner);
    // A folder; "" when cancelled.
    virtual std::string ChooseFolder(QWidget* pOwner);
    // The outcome of a cut.
    virtual void ShowResult(QWidget* pOwner, const QString& strText);
};
// Installs the desktop of every crop dialog (null: the standard one).
void SetCropDlgUi(ICropDlgUi* pUi);

// How a cut ended.
enum class ECropResult {
    Done,
    Refused, // empty range, range longer than the file, or no output folder: nothing done
    SourceFailed,
    OutputFailed,
};

class CCropDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDD = 373,
        IDC_SOURCE = 1048,
        IDC_FOLDER = 1049,
        IDC_BROWSE_SRC = 1490,
        IDC_BROWSE_DIR = 1491,
        IDC_CUT = 1492,
        IDC_START = 1441,
        IDC_END = 1446,
        IDC_LENGTH = 1495,
    };

    explicit CCropDlg(QWidget* pParent = nullptr);

    // -1 and nothing changed for an empty path; else 0. Before the dialog shows.
    int SetSourcePath(const std::string& strPath);
    bool OnInitDialog();
    void LoadSourceFile();
    // Start and end second of the pickers, bounded by the file's length.
    void GetCutRange(int* pStart, int* pEnd) const;
    // "crop_YYYYMMDD_HHMMSS.avi" (or pszExt) of the local time t; a name
    // already taken in strFolder gets "_N" before the extension, so no cut
    // replaces another.
    static std::string MakeCropFileName(const std::string& strFolder, time_t t, const char* pszExt = ".avi");

    void OnBnClickedBtnBrowseSrc();
    void OnBnClickedBtnBrowseDir();
    ECropResult OnBnClickedBtnCut();

    const std::string& SourcePath() const { return m_strSource; }
    const std::string& OutputFolder() const { return m_strFolder; }
    int FileLength() const { return m_nLength; }
    // The file the last successful cut wrote.
    const std::string& LastOutput() const { return m_strLastOutput; }

private:
    // Cut on a worker thread; the UI thread's loop runs until it ends.
    ECropResult CutOffUiThread(int nStart, int nEnd);
    ECropResult Cut(int nStart, int nEnd);
    ECropResult CutMp4(int nStart, int nEnd);

    QLineEdit* m_pEditSource = nullptr;
    QLineEdit* m_pEditFolder = nullptr;
    QTimeEdit* m_pStart = nullptr;
    QTimeEdit* m_pEnd = nullptr;
    QLabel* m_pLength = nullptr;
    std::string m_strSource;
    std::string m_strFolder;
    int32_t m_nLength = 0;
    std::string m_strLastOutput;
};
