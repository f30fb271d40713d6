#include "notes/openedfiles.h"

#include "codec/pathbytes.h"
#include "files/fileservices.h"
#include "notes/defaultnote.h"
#include "notes/journalrecovery_p.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace QuillmarCode
{
std::array<QString, kOpenedCapacity> OpenedFiles;
std::array<NoteEditor*, kOpenedCapacity> OpenedMemos{};
int OpenedCount = 0;

void OpenChosenFile(const QString& path, QTabWidget& pageControl)
{
    if (OpenedCount >= kOpenedCapacity)
        return;
    // Only this exact text is refused: other spellings of the same path are opened.
    if (path == AppDir + DefaultFileName)
        return;
    const int slot = OpenedCount;
    OpenedFiles[slot] = path;
    OpenedMemos[slot] = nullptr;
    // A failed load leaves the slot free for the next file.
    if (OpenFileInNewTab(path, pageControl))
        OpenedCount = slot + 1;
}

bool OpenFileInNewTab(const QString& path, QTabWidget& pageControl)
{
    Q_ASSERT(OpenedCount < kOpenedCapacity);
    if (!fileExists(path))
        return true; // the slot is counted, without a tab
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    // A tab caption takes "&" as a mnemonic marker; the file's name is shown as it is.
    const QString name = fileNamePart(path);
    QString caption = name;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    pageControl.setCurrentIndex(pageControl.addTab(tab, caption));
    // The font is not set: the editor inherits the page control's through the tab.
    auto* memo = new NoteEditor(tab);
    memo->setAccessibleName(name);
    OpenedMemos[OpenedCount] = memo;
    layout->addWidget(memo);
    if (!memo->Lines.LoadFromFile(path)) {
        showMessage(Messages::kCannotFindFile);
        return false;
    }
    // What an earlier run's journal kept of this file is put back, or written out as text.
    const FileIdentity loaded = memo->Lines.loadedIdentity();
    memo->journal().follow(encodePath(path), loaded);
    const JournalRecovery::Outcome recovered =
        JournalRecovery::recover(path, &loaded, *memo, memo->journal());
    for (const QString& written : recovered.written)
        showNotice(JournalRecovery::notice(written));
    for (const QString& text : JournalRecovery::setAsideNotices())
        showNotice(text);
    if (recovered.doesNotFit) {
        // As a failed load: the slot stays free, so the file is never written in this run, and
        // what is typed into the tab is recovered as text; the journal waits for the next start.
        memo->journal().follow(encodePath(path), loaded, false, true);
        showMessage(Messages::kCannotFindFile);
        return false;
    }
    return true;
}

void SaveOpenedFiles()
{
    for (int slot = 0; slot < OpenedCount; ++slot) {
        // A failure of any kind is this slot's alone: the slots after it are still written.
        bool saved = false;
        try {
            if (!OpenedMemos[slot])
                continue;
            // A file deleted or moved since it was opened is not created again: what was typed
            // into it is kept.
            if (!fileExists(OpenedFiles[slot])) {
                JournalRecovery::keepTextOfGoneFile(OpenedFiles[slot], *OpenedMemos[slot],
                                                    OpenedMemos[slot]->journal());
                continue;
            }
            saved = OpenedMemos[slot]->Lines.SaveToFile(OpenedFiles[slot]);
        } catch (const std::exception&) {
        }
        if (!saved)
            showMessage(Messages::kCannotSaveFile);
    }
}
} // namespace QuillmarCode
