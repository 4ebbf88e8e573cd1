#pragma once
// Open-file filters: "Name (*.a;*.b)|*.a;*.b||" pairs as the Windows common dialog takes them,
// turned into the "Name (*.a *.b);;..." form of Qt's file dialog, whose patterns are read
// from between the parentheses.
#include "common/text.h"

Text QtFileFilter(TextView windowsFilter);
