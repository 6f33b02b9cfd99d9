/*
 * Answers what default and range a numbered configuration item has, whether a value fits that
 * range, and which flag mask belongs to an access level. The item questions are all answered from
 * one constant table in which the row position is the item number. An index outside the table
 * gives 0 for the default and both limits, and fails the range check. The mask does not come from
 * the table but from the bits set in the level. Nothing here keeps state, so the functions can be
 * called in any order.
 */
#include "records/configitemlimits.h"

namespace Kestrova {

namespace {

// One table row. Rows are found by position alone and the numbers beside them are just comments,
// so inserting or removing a row in the middle would shift the limits of every later item. A row
// of three zeros leaves 0 as the one value in range.
struct TConfigLimits
{
    // The rows are filled in the order of these fields, so the default comes before the limits:
    // item 1 has default 2084 and range 1870 to 2300. Changing the field order would silently give
    // the numbers other roles.
    quint32 defaultValue;
    quint32 minimum;
    quint32 maximum;
};

// Indexed by item number.
const TConfigLimits kLimits[kConfigItemCount] = {
    {0u, 0u, 0xFFFFFFFFu},          // 0
    {2084u, 1870u, 2300u},          // 1
    {5u, 1u, 10u},                  // 2
    {768u, 0u, 9049u},              // 3
    {0u, 0u, 3u},                   // 4
    {264u, 44u, 660u},              // 5
    {10u, 0u, 12u},                 // 6
    {60u, 10u, 600u},               // 7
    {0u, 0u, 40000u},               // 8
    {46813u, 1u, 99999u},           // 9
    {30217u, 1u, 99999u},           // 10
    {0x0A000898u, 0u, 0xFFFFFFFFu}, // 11
    {0x0A000898u, 0u, 0xFFFFFFFFu}, // 12
    {0x0A000898u, 0u, 0xFFFFFFFFu}, // 13
    {99999999u, 0u, 99999999u},     // 14
    {0x98989898u, 0u, 0x99999999u}, // 15
    {0x00120730u, 0u, 0xFFFFFFFFu}, // 16
    {25000u, 2094u, 25000u},        // 17
    {0u, 0u, 0xFFFFFFFFu},          // 18
    {0x00000101u, 0u, 0xFFFFFFFFu}, // 19
    {0u, 0u, 0xFFFFFFFFu},          // 20
    {0u, 0u, 0xFFFFFFFFu},          // 21
    {0u, 0u, 0xFFFFFFFFu},          // 22
    {974u, 500u, 1500u},            // 23
    {500u, 200u, 2000u},            // 24
    {1000u, 300u, 2000u},           // 25
    {0u, 0u, 0u},                   // 26
    {0u, 0u, 0u},                   // 27
    {1000u, 250u, 2000u},           // 28
    {5u, 0u, 9999u},                // 29
    {10u, 0u, 9999u},               // 30
    {20u, 0u, 9999u},               // 31
    {50u, 0u, 9999u},               // 32
    {100u, 0u, 9999u},              // 33
    {200u, 0u, 9999u},              // 34
    {2u, 0u, 4u},                   // 35
    {100u, 1u, 9999u},              // 36
    {4u, 1u, 8u},                   // 37
    {0u, 0u, 0xFFFFFFFFu},          // 38
    {0x2C118881u, 0u, 0xFFFFFFFFu}, // 39
    {880u, 0u, 13200u},             // 40
    {1540u, 0u, 13200u},            // 41
    {2200u, 0u, 13200u},            // 42
    {3520u, 0u, 13200u},            // 43
    {0u, 0u, 0xFFFFFFFFu},          // 44
    {0u, 0u, 0xFFFFFFFFu},          // 45
    {0u, 0u, 13200u},               // 46
    {3u, 0u, 3u},                   // 47
    {0u, 0u, 0xFFFFFFFFu},          // 48
    {366u, 30u, 732u},              // 49
    {0x0000011Au, 0u, 0xFFFFFFFFu}, // 50
    {0u, 0u, 0xFFFFFFFFu},          // 51
    {0x0A000898u, 0u, 0xFFFFFFFFu}, // 52
    {0x0A000898u, 0u, 0xFFFFFFFFu}, // 53
    {1500u, 733u, 30000u},          // 54
    {6u, 1u, 6u},                   // 55
    {6u, 2u, 8u},                   // 56
    {6u, 2u, 8u},                   // 57
    {6u, 2u, 8u},                   // 58
    {6u, 2u, 8u},                   // 59
    {6u, 2u, 8u},                   // 60
    {1000u, 100u, 2000u},           // 61
    {100u, 50u, 100u},              // 62
    {25u, 5u, 200u},                // 63
    {100u, 5u, 300u},               // 64
    {6u, 1u, 6u},                   // 65
    {0u, 0u, 4u},                   // 66
    {0xC0A80164u, 0u, 0xFFFFFFFFu}, // 67: 192.168.1.100, in the network of items 68 and 69
    {0xFFFFFF00u, 0u, 0xFFFFFFFFu}, // 68
    {0xC0A80101u, 0u, 0xFFFFFFFFu}, // 69
    {3u, 1u, 10u},                  // 70
    {0u, 0u, 0xFFFFFFFFu},          // 71
    {0u, 0u, 0xFFFFFFFFu},          // 72
    {0u, 0u, 0xFFFFFFFFu},          // 73
    {2100u, 2100u, 2300u},          // 74
    {0u, 0u, 65535u},               // 75
    {0u, 0u, 2u},                   // 76
    {0u, 0u, 2u},                   // 77
    {6u, 1u, 6u},                   // 78
    {0u, 0u, 13200u},               // 79
    {0u, 0u, 13200u},               // 80
    {0u, 0u, 0xFFFFFFFFu},          // 81
    {0u, 0u, 0xFFFFFFFFu},          // 82
    {26000u, 1u, 65535u},           // 83
    {20000u, 1000u, 60000u},        // 84
    {0u, 0u, 0xFFFFFFFFu},          // 85
    {264u, 44u, 660u},              // 86
    {6u, 1u, 6u},                   // 87
    {73015u, 1u, 99999u},           // 88
    {60u, 15u, 360u},               // 89
    {600u, 60u, 3600u},             // 90
    {60u, 30u, 180u},               // 91
    {0xFFFFFFFFu, 0u, 0xFFFFFFFFu}, // 92
    {0x40000006u, 0u, 0xFFFFFFFFu}, // 93
    {1000u, 1u, 3000u},             // 94
    {0xC0A801A7u, 1u, 0xFFFFFFFFu}, // 95
    {26001u, 1u, 65535u},           // 96
    {0u, 0u, 65535u},               // 97
    {0u, 0u, 0xFFFFFFFFu},          // 98
    {0u, 0u, 0xFFFFFFFFu},          // 99
    {2u, 0u, 3u},                   // 100
    {0u, 0u, 0u},                   // 101
    {0u, 0u, 0u},                   // 102
    {0u, 0u, 0u},                   // 103
    {0u, 0u, 0u},                   // 104
    {0u, 0u, 0u},                   // 105
    {0u, 0u, 0u},                   // 106
    {0u, 0u, 0u},                   // 107
    {0u, 0u, 0u},                   // 108
    {0u, 0u, 0u},                   // 109
    {0u, 0u, 0u},                   // 110
    {0u, 0u, 0u},                   // 111
    {0u, 0u, 0u},                   // 112
    {0u, 0u, 0u},                   // 113
    {0u, 0u, 0u},                   // 114
    {0u, 0u, 0u},                   // 115
    {0u, 0u, 0u},                   // 116
    {0u, 0u, 0u},                   // 117
    {0u, 0u, 0u},                   // 118
    {0u, 0u, 0u},                   // 119
    {0u, 0u, 0u},                   // 120
    {0u, 0u, 0u},                   // 121
    {0u, 0u, 0u},                   // 122
    {0u, 0u, 0u},                   // 123
    {0u, 0u, 0u},                   // 124
    {0u, 0u, 0u},                   // 125
    {0u, 0u, 0u},                   // 126
};

} // namespace

quint32 ConfigItemDefault(quint32 index)
{
    // The index is unsigned, so a negative number converted to it, such as -1 turned into
    // 4294967295, fails this test as well and does not read before the table.
    return index < kConfigItemCount ? kLimits[index].defaultValue : 0u;
}

quint32 ConfigItemMinimum(quint32 index)
{
    // A 0 does not show whether the item exists, since many rows have 0 as their real minimum.
    return index < kConfigItemCount ? kLimits[index].minimum : 0u;
}

quint32 ConfigItemMaximum(quint32 index)
{
    // Here too 0 has two meanings: an index outside the table, or a row such as 26 whose maximum
    // is 0.
    return index < kConfigItemCount ? kLimits[index].maximum : 0u;
}

bool IsConfigValueInRange(quint32 index, quint32 value)
{
    // The index is tested first, so the table is not read for an unknown item, and even the value
    // 0 is refused there. Both limits belong to the range: item 2 takes 1 and 10 but neither 0 nor
    // 11. Only the limits count, so item 5 with its range 44 to 660 also takes 45.
    return index < kConfigItemCount && kLimits[index].minimum <= value
           && value <= kLimits[index].maximum;
}

// Picks the mask by the strongest access bit in the level. The masks are nested: the factory mask
// holds all bits of the middle one, which holds all bits of the last. An edit to one of them
// should keep that in mind.
quint32 ConfigFlagsMaskForLevel(quint32 level)
{
    // Tested first, so a level that carries the factory bit together with the service bit gets the
    // widest mask. Other bits in the level make no difference.
    if (level & kAccessFactory)
        return 0x1BEFE3FFu;
    // Either bit is enough. Compared with the factory mask, the bits 0x168 are missing.
    if (level & (kAccessDistributor | kAccessService))
        return 0x1BEFE297u;
    // Any other level ends here, 0 included. This mask lacks a further 0x02200200 against the one
    // above.
    return 0x19CFE097u;
}

} // namespace Kestrova
