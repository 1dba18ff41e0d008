/*
 * Maps each table status to the word the report prints for it.
 */
#include "TableResult.h"

namespace engine {

const char* statusName(TableStatus status) {
    switch (status) {
        case TableStatus::Copied:
            return "copied";
        case TableStatus::Changed:
            return "changed";
        case TableStatus::Merged:
            return "merged";
        case TableStatus::Skipped:
            return "skipped";
        case TableStatus::Absent:
            return "absent";
        case TableStatus::Empty:
            return "empty";
        case TableStatus::Failed:
            return "failed";
        case TableStatus::NotInTarget:
            return "not in target";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; such a
    // status reads as a failure.
    return "failed";
}

}  // namespace engine
