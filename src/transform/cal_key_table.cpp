#include "cal_catalogue.h"

namespace tarvik {

// The order fixes each conversion's block number in every row table.
extern constinit const CalTransformKey CalKeyTable[CalConversionCount] = {
    {1, 2, 0, 0},  {1, 0, 0, 1},  {2, 1, 0, 2},  {2, 0, 0, 3},
    {0, 1, 0, 4},  {0, 2, 0, 5},  {1, 2, 1, 6},  {1, 0, 1, 7},
    {2, 1, 1, 8},  {2, 0, 1, 9},  {0, 1, 1, 10}, {0, 2, 1, 11},
};

}  // namespace tarvik
