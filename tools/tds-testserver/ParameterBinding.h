#pragma once
#include <string>
#include <vector>

#include "tds-testserver/RpcRequest.h"

namespace tdsserver {

// The statement of an sp_executesql call with its parameters written in as
// literals. declaration is its @params text ("@a int, @b nvarchar(10)"), which
// names positional parameters; a declared parameter without a value throws
// SqlError 8178, as does an output parameter (not supported here).
std::string bindParameters(const std::string& statement, const std::string& declaration,
                           const std::vector<RpcParameter>& parameters);

}  // namespace tdsserver
