/*
 * Appends the job table's entries to a combo box without clearing it first.
 */
#include "app/job_choices.h"

#include <QComboBox>
#include <QString>

namespace zorvik::app {

void AddJobChoices(QComboBox& box, bool perFileOnly) {
    for (const JobChoice& choice : kJobChoices) {
        if (perFileOnly && !dedup::InfoOf(choice.kind).PerFile()) {
            continue;
        }
        // Skipped jobs shift later rows, so the stored int identifies a job, not its index.
        box.addItem(QString::fromUtf8(choice.caption), static_cast<int>(choice.kind));
    }
}

}  // namespace zorvik::app
