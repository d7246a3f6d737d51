#pragma once

#include "Database.h"

#include <string>
#include <vector>

namespace kestrune::schema
{

/** The schema's versions, the same on both kinds of database: a database
    records the version of its form, is brought up to the current one step by
    step when older, and is refused when newer than this program. */
constexpr int currentVersion = 4;

/** Within an open schema transaction: creates or upgrades the tables and
    tells whether the database was new. Returns an error text. */
std::string migrate (Connection& db, bool& created);

/** The tables in an order that keeps references valid, for copying. */
const std::vector<std::string>& tables();

} // namespace kestrune::schema
