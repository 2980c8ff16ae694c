#pragma once
// A stand-in for the dialog seam in window tests: it answers file dialogs from queues of prepared
// answers (an empty string is a cancel) and records every dialog and every web address it is asked
// to show. Installed for its lifetime:
//   RecordingDialogs dialogs;                 // set_dialogs(&dialogs) until it goes out of scope
//   dialogs.save_answers.push_back("/tmp/x.png");
//   ... press the button ...
//   EXPECT_EQ(dialogs.errors.at(0).title, "Save Error");

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <optional>
#include <vector>

#include "ui/dialogs.h"
#include "ui/export_dialog.h"

namespace quarlen::test {

class RecordingDialogs : public Dialogs {
public:
    struct FileRequest {
        QString title;
        QString default_suffix;  // empty for open dialogs
        QStringList filters;
    };
    struct Message {
        QString title;
        QString text;
    };

    RecordingDialogs() { set_dialogs(this); }
    ~RecordingDialogs() override { set_dialogs(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    // Answers handed out in order; when a queue is empty the dialog is cancelled.
    std::deque<QString> open_answers;
    std::deque<QString> save_answers;

    std::vector<FileRequest> open_requests;
    std::vector<FileRequest> save_requests;
    std::vector<Message> informations;
    std::vector<Message> errors;
    std::vector<QUrl> opened_urls;

    QString open_file(QWidget*, const QString& title, const QStringList& filters) override {
        open_requests.push_back({title, {}, filters});
        return next(open_answers);
    }
    QString save_file(QWidget*, const QString& title, const QString& default_suffix,
                      const QStringList& filters) override {
        save_requests.push_back({title, default_suffix, filters});
        return next(save_answers);
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        informations.push_back({title, text});
    }
    void error(QWidget*, const QString& title, const QString& text) override { errors.push_back({title, text}); }
    void open_url(const QUrl& url) override { opened_urls.push_back(url); }

    // The answers to the Export for Engine dialog, in order (nothing: cancelled), and what it was shown.
    std::deque<std::optional<ExportChoice>> export_answers;
    std::vector<ExportChoice> export_requests;
    std::optional<ExportChoice> ask_export(QWidget*, const ExportChoice& initial) override {
        export_requests.push_back(initial);
        if (export_answers.empty()) return std::nullopt;
        std::optional<ExportChoice> answer = export_answers.front();
        export_answers.pop_front();
        return answer;
    }

    // The answers to "Save changes to the heightmap?", in order; Discard once they run out.
    std::deque<SaveChoice> save_changes_answers;
    int save_changes_questions = 0;
    SaveChoice ask_save_changes(QWidget*) override {
        ++save_changes_questions;
        if (save_changes_answers.empty()) return SaveChoice::discard;
        const SaveChoice answer = save_changes_answers.front();
        save_changes_answers.pop_front();
        return answer;
    }

private:
    static QString next(std::deque<QString>& answers) {
        if (answers.empty()) return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace quarlen::test
