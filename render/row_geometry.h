// Forwards to the row geometry in control/, which render/, input/ and scroll/ share.
#pragma once
#include "control/row_geometry.h"
