/*
 * Builds the messages that name a row the target refused or could not take. Both start from
 * rowName's table, row number and primary key.
 */
#include "RefusedRowText.h"

#include "db/DbError.h"

namespace engine {

namespace {

std::string rowName(const std::string& table, int64_t row, const RowKey& key) {
    std::string text = "表[ " + table + " ]的第 " + std::to_string(row) + " 行";
    // Without a key only the row number is shown; the key (id, 7), (co, A) adds "（主键 id=7, co=A）".
    if (key.empty()) return text;
    text += "（主键 ";
    for (size_t i = 0; i < key.size(); ++i) {
        if (i) text += ", ";
        text += key[i].first + "=" + key[i].second;
    }
    return text + "）";
}

}  // namespace

std::string refusedRowText(const std::string& table, const db::RowRefused& refused) {
    std::string text = rowName(table, refused.row, refused.key) + "被目标数据库拒绝";
    if (!refused.column.empty()) {
        text += "：字段[ " + refused.column + " ]";
        if (!refused.constraint.empty()) text += "（约束[ " + refused.constraint + " ]）";
        // When no value was sent, the column took its default, so the message names no value.
        text += refused.valueSent ? "，发送的值为 \"" + refused.value + "\""
                                  : "，此字段未发送值（取其默认值）";
    } else if (!refused.constraint.empty()) {
        text += "：约束[ " + refused.constraint + " ]";
    }
    return text + "。原因：" + refused.reason;
}

std::string unconvertibleRowText(const std::string& table, int64_t row, const RowKey& key,
                                 const std::string& reason) {
    return rowName(table, row, key) + "的值无法写入目标表：" + reason;
}

}  // namespace engine
