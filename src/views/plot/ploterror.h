#pragma once
// Errors of the plotting layer: a programming error in what a caller asked
// (PlotError) and a name that is not present (PlotLookupError).

#include "core/error.h"

class PlotError : public TavoError
{
public:
    using TavoError::TavoError;
};

class PlotLookupError : public PlotError
{
public:
    using PlotError::PlotError;
};
