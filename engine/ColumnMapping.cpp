/*
 * Decides once per table where each target column's value comes from. The source can be a
 * same-named column (matched exactly, then ignoring ASCII case), a column renamed in a fixed
 * table, a constant, or nothing. FillTargetRow then applies the rules to each source row, removes
 * two particular characters from text and turns member ids into integers. It reuses the plan's
 * scratch value for every rewritten value. planRefusal checks a finished plan against both column
 * lists before it is used.
 */
#include "ColumnMapping.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/TextRules.h"
#include "db/RowReader.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// Columns renamed between the editions, by target table; only consulted for a
// target column the source lacks.
struct Rename {
    // The target table and its lower-case column name.
    std::string_view table;
    std::string_view column;
    // The name looked up among the source columns.
    std::string_view sourceColumn;
};

// Searched in order, so the first entry with the right table and column wins. One source column
// may fill more than one target column: rootaddress feeds both forefather and registeraddress.
constexpr std::array<Rename, 27> kRenames{{
    {"o_recruitplan", "channelid", "channel"},
    {"o_recruitplan", "counts", "totals"},
    {"o_recruitplandetail", "counts", "quantity"},
    {"o_recruitplandetail", "needdate", "hiredate"},
    {"o_resume", "forefather", "rootaddress"},
    {"o_resume", "registeraddress", "rootaddress"},
    {"o_resume", "marriage", "marriagestatus"},
    {"o_resume", "workage", "jobyears"},
    {"o_resume", "telephone", "mobilephone"},
    {"o_resume", "result", "hirestate"},
    {"o_resume", "opdate", "billdate"},
    {"o_resume", "birthdate", "birthday"},
    {"o_resume_edu", "academy", "college"},
    {"o_resume_edu", "begindate", "begdate"},
    {"o_resume_job", "begindate", "begdate"},
    {"o_resume_job", "company", "companyname"},
    {"o_resume_job", "position", "positionname"},
    {"o_resume_skill", "certcode", "certificatecode"},
    {"o_appdimission", "empid", "opid"},
    {"o_appdimission", "shopid", "orgshopid"},
    {"o_appdimission", "oporgid", "orgid"},
    {"o_appdimission", "oppositionid", "positionid"},
    {"o_apptranser", "transertype", "transfertype"},
    {"o_apptranser", "oldshopid", "oldorgshopid"},
    {"o_apptranser", "newshopid", "neworgshopid"},
    {"o_apptranser", "oporgid", "orgid"},
    {"o_apptranser", "oppositionid", "positionid"},
}};

bool isRemappedTable(std::string_view table) {
    return std::any_of(kRenames.begin(), kRenames.end(),
                       [&](const Rename& r) { return r.table == table; });
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The source column of that name; account sets use case-insensitive collations,
// so GoodsName fills goodsname (an exact match is preferred).
int indexOf(const std::vector<db::Column>& columns, std::string_view name) {
    // The exact pass comes first, so with both "GoodsName" and "goodsname" present the exact one
    // wins. Otherwise the first case-insensitive match in column order is used.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name) return static_cast<int>(i);
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        if (core::equalsIgnoreCaseAscii(columns[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// Unassigned, with sourceIndex -1, which planRefusal reads as taking nothing from the source.
ColumnRule unassigned() { return ColumnRule{}; }

ColumnRule copyValue(int sourceIndex) {
    ColumnRule rule;
    rule.kind = ColumnRule::Kind::CopyValue;
    rule.sourceIndex = sourceIndex;
    return rule;
}

ColumnRule integer(int64_t value) {
    ColumnRule rule;
    rule.kind = ColumnRule::Kind::Integer;
    rule.constant = value;
    return rule;
}

// A source column read by name: its value when present, otherwise a rule that
// raises the data layer's field-not-found error on the first row.
ColumnRule readByName(const std::vector<db::Column>& sourceColumns, std::string_view name) {
    int index = indexOf(sourceColumns, name);
    // A name that is found becomes a copy by index, so rows of a present column are never read by
    // name.
    if (index >= 0) return copyValue(index);
    ColumnRule rule;
    rule.kind = ColumnRule::Kind::ReadByName;
    rule.sourceName = std::string(name);
    return rule;
}

// A same-named source column: text is cleaned, everything else copied as is.
ColumnRule sameNamed(const db::Column& target, int sourceIndex) {
    ColumnRule rule = copyValue(sourceIndex);
    // The test is on the target column's type only. A text source going into a non-text column is
    // copied unchanged.
    if (db::isPlainText(target.type)) rule.kind = ColumnRule::Kind::CopyText;
    return rule;
}

// UTF-8 of U+E734 and U+E019; both begin with the byte EE.
constexpr std::string_view kUserDefined1 = "\xEE\x9C\xB4";
constexpr std::string_view kUserDefined2 = "\xEE\x80\x99";

// Every byte up to and including the space counts as blank, so tabs, newlines and control bytes
// are trimmed from both ends.
std::string_view trimmed(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

}  // namespace

bool holdsUserDefinedChars(std::string_view text) {
    // Cheap test first: most values hold no byte EE at all.
    if (std::memchr(text.data(), '\xEE', text.size()) == nullptr) return false;
    return contains(text, kUserDefined1) || contains(text, kUserDefined2);
}

bool removeUserDefinedChars(std::string& text) {
    // The text is compacted in place: `out` trails `i`, and kept bytes move left over the removed
    // sequences without allocating.
    size_t out = 0;
    bool removed = false;
    for (size_t i = 0; i < text.size();) {
        std::string_view rest(text.data() + i, text.size() - i);
        if (rest.starts_with(kUserDefined1) || rest.starts_with(kUserDefined2)) {
            // Both sequences are three bytes long.
            i += 3;
            removed = true;
            continue;
        }
        text[out++] = text[i++];
    }
    text.resize(out);
    return removed;
}

ColumnRule FillMissingColumn(const std::string& table, const std::string& targetColumn,
                             const std::vector<db::Column>& sourceColumns) {
    // The rules name lower-case columns; a target column's letter case does not matter.
    const std::string column = core::toLowerAscii(targetColumn);
    // The only source name that differs from the target name ("opshopid") has no
    // "skuid" in it, so the SKU rules can work on the target name.
    if (contains(column, "skuid")) {
        // In these two tables every column with "skuid" in its name stays at its default.
        if (table == "l_goodsunit" || table == "l_goodsprice") return unassigned();
        // Unlike the other SKU columns, a missing elemgid yields a ReadByName rule, which fails on
        // the first row instead of leaving the column unassigned.
        if (column == "elemskuid") return readByName(sourceColumns, "elemgid");
        // Example: target "skuid" looks for source "goodsid", and a miss leaves the column
        // unassigned.
        int index = indexOf(sourceColumns, core::replaceAllIgnoreCase(column, "skuid", "goodsid"));
        return index >= 0 ? copyValue(index) : unassigned();
    }
    if (column == "productiontime") {
        int index = indexOf(sourceColumns, "opdate");
        // opdate is preferred, and billdate is only the fallback.
        if (index < 0) index = indexOf(sourceColumns, "billdate");
        return index >= 0 ? copyValue(index) : unassigned();
    }
    // Every row gets item number 1, whatever the source holds.
    if (table == "crm_affixinfo" && column == "itemno") return integer(1);
    // A table with any rename entry takes over all its missing columns. An unlisted one stays
    // unassigned and never reaches the shopid rule below.
    if (isRemappedTable(table)) {
        for (const Rename& r : kRenames) {
            if (r.table == table && r.column == column)
                return readByName(sourceColumns, r.sourceColumn);
        }
        return unassigned();
    }
    // Any other missing column with "shopid" in its name gets 0 rather than its default. Because
    // this comes after the SKU and rename rules, those take precedence.
    if (contains(column, "shopid")) return integer(0);
    return unassigned();
}

ColumnPlan ColumnPlan::forTable(const std::string& table,
                                const std::vector<db::Column>& targetColumns,
                                const std::vector<db::Column>& sourceColumns) {
    ColumnPlan plan;
    plan.rules_.reserve(targetColumns.size());
    for (const db::Column& column : targetColumns) {
        // The lower-case name is only used for the special cases, and indexOf gets the original
        // spelling.
        const std::string lower = core::toLowerAscii(column.name);
        std::string_view sourceName = column.name;
        // When orgshopid is absent, FillMissingColumn sees "opshopid" in a renamed table with no
        // entry for it, so the column stays unassigned.
        if (table == "o_appdimission" && lower == "opshopid") sourceName = "orgshopid";
        int index = indexOf(sourceColumns, sourceName);
        // The order matters. Missing columns come first, then plain text, which gets cleaned, then
        // vipid in s_sale. So a plain-text vipid is cleaned as text and never converted as a
        // member id.
        if (index < 0) {
            plan.rules_.push_back(FillMissingColumn(table, column.name, sourceColumns));
        } else if (db::isPlainText(column.type)) {
            plan.rules_.push_back(sameNamed(column, index));
        } else if (lower == "vipid" && table == "s_sale") {
            ColumnRule rule = copyValue(index);
            rule.kind = ColumnRule::Kind::MemberId;
            plan.rules_.push_back(rule);
        } else {
            plan.rules_.push_back(copyValue(index));
        }
    }
    return plan;
}

std::string planRefusal(const std::string& table, const std::string& sourceTable,
                        const ColumnPlan& plan, const std::vector<db::Column>& targetColumns,
                        const std::vector<db::Column>& sourceColumns) {
    bool anyFromSource = false;
    // Rules are in target order, so `i` indexes targetColumns. Integer, Unassigned and ReadByName
    // rules have no index and count as taking nothing from the source.
    for (size_t i = 0; i < plan.rules().size(); ++i) {
        const int from = plan.rules()[i].sourceIndex;
        if (from < 0) continue;
        anyFromSource = true;
        const db::Column& source = sourceColumns[static_cast<size_t>(from)];
        const db::Column& target = targetColumns[i];
        // The first offending pair ends the check with a message naming both tables, both columns
        // and their types.
        if (db::isBinary(source.type) && db::isText(target.type)) {
            return "表[ " + table + " ]的字段[ " + target.name + " ]是文本类型（" +
                   db::columnTypeName(target.type) + "），源表[ " + sourceTable + " ]的字段[ " +
                   source.name + " ]是二进制类型（" + db::columnTypeName(source.type) +
                   "）：二进制值不能作为文本导入，目标字段须为 bytea。该表未导入。";
        }
    }
    // This is reached only when no rule reads a source column by index.
    if (!anyFromSource) {
        return "表[ " + table + " ]没有一个字段与源表[ " + sourceTable +
               " ]的字段同名或有对应字段：没有源字段可以导入。该表未导入，目标表未改动。";
    }
    // An empty string means the plan may be used.
    return {};
}

ColumnPlan ColumnPlan::forAttachments(const std::vector<db::Column>& targetColumns,
                                      const std::vector<db::Column>& sourceColumns) {
    ColumnPlan plan;
    plan.rules_.reserve(targetColumns.size());
    for (const db::Column& column : targetColumns) {
        // There are no renames, constants or member ids here. The "skuid" replacement works on the
        // column name as spelled, and the l_goodsunit and l_goodsprice exception does not apply.
        int index = indexOf(sourceColumns, column.name);
        if (index >= 0) {
            plan.rules_.push_back(sameNamed(column, index));
        } else if (contains(core::toLowerAscii(column.name), "skuid")) {
            int goods =
                indexOf(sourceColumns, core::replaceAllIgnoreCase(column.name, "skuid", "goodsid"));
            plan.rules_.push_back(goods >= 0 ? copyValue(goods) : unassigned());
        } else {
            plan.rules_.push_back(unassigned());
        }
    }
    return plan;
}

void FillTargetRow(ColumnPlan& plan, const db::RowReader& source, db::TargetQuery& target) {
    const std::vector<ColumnRule>& rules = plan.rules_;
    for (size_t i = 0; i < rules.size(); ++i) {
        const ColumnRule& rule = rules[i];
        const int column = static_cast<int>(i);
        switch (rule.kind) {
            // Nothing is set, so the column keeps what the appended row already holds.
            case ColumnRule::Kind::Unassigned:
                break;
            case ColumnRule::Kind::CopyValue:
                target.setValue(column, source.value(rule.sourceIndex));
                break;
            case ColumnRule::Kind::CopyText: {
                const db::Value& value = source.value(rule.sourceIndex);
                // Only Text values holding one of the two sequences are copied and cleaned, and
                // every other value is passed on directly.
                if (value.kind() == db::Value::Kind::Text && holdsUserDefinedChars(value.bytes())) {
                    // scratch_ is reused from row to row, so its buffer keeps its capacity, and
                    // the next row that needs cleaning overwrites it.
                    std::string& bytes = plan.scratch_.mutableBytes(db::Value::Kind::Text);
                    bytes.assign(value.bytes());
                    removeUserDefinedChars(bytes);
                    target.setValue(column, plan.scratch_);
                } else {
                    target.setValue(column, value);
                }
                break;
            }
            case ColumnRule::Kind::MemberId: {
                const db::Value& value = source.value(rule.sourceIndex);
                // A null member id is stored as 0, never as null.
                if (value.isNull()) {
                    target.setInteger(column, 0);
                } else if (value.kind() == db::Value::Kind::Int) {
                    target.setInteger(column, value.intValue());
                } else if (value.kind() == db::Value::Kind::Text) {
                    // Text that is blank, or only control bytes, becomes 0. Anything else is
                    // trimmed, put in scratch_ and converted by toInteger with the column name
                    // "vipid".
                    std::string_view text = trimmed(value.bytes());
                    if (text.empty()) {
                        target.setInteger(column, 0);
                    } else {
                        plan.scratch_.setText(text);
                        target.setInteger(column, plan.scratch_.toInteger("vipid"));
                    }
                } else {
                    // Any other kind of value goes through Value::toInteger as it is.
                    target.setInteger(column, value.toInteger("vipid"));
                }
                break;
            }
            case ColumnRule::Kind::Integer:
                target.setInteger(column, rule.constant);
                break;
            case ColumnRule::Kind::ReadByName:
                // The name is looked up again on every row that is filled.
                target.setValue(column, source.fieldByName(rule.sourceName));
                break;
        }
    }
}

}  // namespace engine
