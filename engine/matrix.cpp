#include "engine/matrix.hpp"
