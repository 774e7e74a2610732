// A folder chooser for view tests: records the request it was given and
// answers when the test says so; shows nothing.
#pragma once

#include "desktop/folder_chooser.h"

namespace qv {

class FakeFolderChooser : public FolderChooser {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY changed)
    Q_PROPERTY(QString startFolder READ startFolder NOTIFY changed)

public:
    using FolderChooser::FolderChooser;

    bool isOpen() const { return static_cast<bool>(done_); }
    QString title() const { return request_.title; }
    QString message() const { return request_.message; }
    QString acceptLabel() const { return request_.acceptLabel; }
    QString startFolder() const { return request_.startFolder; }

    void choose(const Request& request, Done done) override {
        request_ = request;
        done_ = std::move(done);
        emit changed();
    }
    // The user chose `folder`, or (with an empty text) cancelled.
    Q_INVOKABLE void answer(const QString& folder) {
        Done done = std::move(done_);
        done_ = nullptr;
        emit changed();
        if (done) done(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
    }

signals:
    void changed();

private:
    Request request_;
    Done done_;
};

}  // namespace qv
