#pragma once
// The name rule lives with the store; commands include it from here as well.

#include "store/name_rule.h"
