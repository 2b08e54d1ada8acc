/*
 * Declares, through ONX_PLAIN_EXCEPTION, one exception type with a fixed message for each
 * NestedList misuse. NestedList throws them with __FILE__ and __LINE__.
 */
#pragma once

#include "framework/Exception.h"

// Misuses of a PLUV::NestedList; each is logged before it is thrown.
namespace PLUV {

ONX_PLAIN_EXCEPTION(ValueNotListException,
                    "ValueNotListException: The NestedList contains a VALUE but is being read as "
                    "a LIST.");
// Thrown by list_size and by the typed reads when the node is invalid, before any kind check is
// made.
ONX_PLAIN_EXCEPTION(InvalidNestedListException,
                    "InvalidNestedListException: The NestedList does not contain a valid VALUE or "
                    "LIST");
ONX_PLAIN_EXCEPTION(ListNotValueException,
                    "ListNotValueException: The NestedList contains a LIST but is being read as a "
                    "VALUE.");
ONX_PLAIN_EXCEPTION(NestedListConversionException,
                    "NestedListConversionException: The VALUE cannot be converted to the required "
                    "type");
// Also thrown by remove_element for a bad position.
ONX_PLAIN_EXCEPTION(SetInvalidPositionException,
                    "SetInvalidPositionException: The Set operation on a NestedList has been "
                    "passed an invalid postion.");

}  // namespace PLUV
