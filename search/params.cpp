/*
 * Defines the shared search parameters, all zero or false at program start.
 */
#include "search/params.h"

SearchParams search_params;
