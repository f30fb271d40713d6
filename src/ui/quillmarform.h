#pragma once

#include <QMainWindow>

class QCloseEvent;
class QTabWidget;
class NoteEditor;

// The main window.
class TQuillmarForm : public QMainWindow {
    Q_OBJECT
public:
    // Sets QuillmarForm, builds the design, then runs FormCreate.
    explicit TQuillmarForm(QWidget* parent = nullptr);

    QTabWidget* PageControl = nullptr;
    NoteEditor* MemoQuillmar = nullptr;

    void FormCreate();
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The main window, set at the very start of its construction.
extern TQuillmarForm* QuillmarForm;
