#include "app/text_cut.hpp"
