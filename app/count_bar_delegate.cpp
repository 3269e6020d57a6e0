/*
 * Paints a cell in two layers: the style draws the cell with its selection but no text, then a
 * filled rectangle goes on top, sized from the fraction the index returns for kShareRole.
 */
#include "app/count_bar_delegate.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace zorvik::app {

void CountBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The cell's background and selection as the style draws them, without text.
    QStyleOptionViewItem cell = option;
    // Fills in the text from the index, so the text can only be cleared after this call.
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    // An item without the role reads as 0.0. With 100 pixels of room, 0.25 gives 25 pixels, and
    // 0.001 rounds to 0 and is raised to 1.
    const double share = std::clamp(index.data(kShareRole).toDouble(), 0.0, 1.0);
    const QRect room = option.rect.adjusted(2, 3, -2, -3);
    if (room.width() <= 0 || room.height() <= 0) {
        return;
    }
    // At least a pixel: a line that occurs has a bar.
    const int width = std::max(1, static_cast<int>(std::lround(share * room.width())));
    // A selected cell is normally filled with the Highlight colour, against which a bar of that
    // colour would vanish.
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QColor colour = selected ? option.palette.color(QPalette::HighlightedText)
                                   : option.palette.color(QPalette::Highlight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRect(room.left(), room.top(), width, room.height()), colour);
    painter->restore();
}

QSize CountBarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(std::max(size.width(), option.fontMetrics.averageCharWidth() * 12));
    return size;
}

}  // namespace zorvik::app
