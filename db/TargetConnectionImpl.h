#pragma once

#include "PgConnection.h"
#include "TargetConnection.h"

namespace db {

struct TargetConnection::Impl {
    PgConnection pg;
    // A second connection to the same database for reading a table back in two
    // halves at once; opened on first use.
    PgConnection reader;
};

}  // namespace db
