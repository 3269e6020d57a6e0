#pragma once

#include <array>

#include <QString>
#include <QStringList>

namespace zorvik::app {

// The files last used in each path field, most recent first, kept in the user's settings as the
// window's options are.
class RecentFiles {
  public:
    static constexpr int kKept = 10;
    static constexpr int kFields = 2;

    // Reads both lists from the settings.
    void Load();
    // The list of field `field` (1 or 2).
    const QStringList& Of(int field) const { return lists_.at(Index(field)); }
    bool Empty() const { return lists_[0].isEmpty() && lists_[1].isEmpty(); }
    // Puts `path` first in the field's list (once), drops what is past kKept, and saves.
    void Add(int field, const QString& path);
    // Drops `path` from both lists, and saves.
    void Remove(const QString& path);
    // Empties both lists, in the settings too.
    void Clear();

  private:
    static std::size_t Index(int field) { return field == 2 ? 1 : 0; }
    void Save() const;

    std::array<QStringList, kFields> lists_;
};

}  // namespace zorvik::app
