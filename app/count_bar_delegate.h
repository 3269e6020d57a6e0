#pragma once

#include <QStyledItemDelegate>

namespace zorvik::app {

// Draws a count as a horizontal bar to scale: the item's Qt::UserRole holds its share of the
// largest count (0 to 1), and the bar fills that share of the cell's width.
class CountBarDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kShareRole = Qt::UserRole;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zorvik::app
