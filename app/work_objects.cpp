/*
 * Construction follows this order, so at exit the cursor is destroyed before its connection.
 */
#include "app/work_objects.h"

namespace zorvik::app {

db::Database WorkDatabase;
db::RecordSet WorkRecordSet;

}  // namespace zorvik::app
