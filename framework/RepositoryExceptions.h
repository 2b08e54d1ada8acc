/*
 * Declares the registry's exceptions for an empty name and for failed construction.
 */
#pragma once

#include "framework/Exception.h"

namespace ONX {

ONX_PLAIN_EXCEPTION(EmptyStringException,
                    "EmptyStringException: An empty string has been detected");
ONX_PLAIN_EXCEPTION(RepositoryException, "RepositoryException: Could not construct a Repository");

}  // namespace ONX
