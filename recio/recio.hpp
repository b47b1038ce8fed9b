// Record I/O shared by every program of the suite.
#pragma once

#include "recio/program.hpp"
#include "recio/binfile.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"
#include "recio/int_fields.hpp"
#include "recio/textin.hpp"
