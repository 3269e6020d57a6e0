#pragma once

#include "db/database.h"
#include "db/recordset.h"

namespace zorvik::app {

// The two process-wide objects of the window program: the connection to the work database and
// the jobs' cursor. They live until the process ends.
extern db::Database WorkDatabase;
extern db::RecordSet WorkRecordSet;

}  // namespace zorvik::app
