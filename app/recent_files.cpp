#include "app/recent_files.h"

#include <QFileInfo>
#include <QSettings>

namespace zorvik::app {

namespace {

constexpr const char* kKeys[RecentFiles::kFields] = {"recent/file1", "recent/file2"};

}  // namespace

void RecentFiles::Load() {
    const QSettings settings;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        QStringList list = settings.value(kKeys[i]).toStringList();
        // A hand-edited settings file may hold anything; the menu shows what it can use.
        list.removeAll(QString());
        list.removeDuplicates();
        lists_[i] = list.mid(0, kKept);
    }
}

void RecentFiles::Add(int field, const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // The same file under another spelling (a relative path, a trailing "./") is one entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList& list = lists_.at(Index(field));
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > kKept) {
        list.removeLast();
    }
    Save();
}

void RecentFiles::Remove(const QString& path) {
    for (QStringList& list : lists_) {
        list.removeAll(path);
    }
    Save();
}

void RecentFiles::Clear() {
    for (QStringList& list : lists_) {
        list.clear();
    }
    Save();
}

void RecentFiles::Save() const {
    QSettings settings;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        settings.setValue(kKeys[i], lists_[i]);
    }
    settings.sync();
}

}  // namespace zorvik::app
