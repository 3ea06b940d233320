#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace travo::test {

using StatusBytes = std::array<std::uint8_t, 160>;

inline void Put(StatusBytes& record, std::size_t offset, std::initializer_list<int> bytes) {
    for (int b : bytes) {
        record[offset++] = static_cast<std::uint8_t>(b);
    }
}

// A status record with a distinct value in every field, offsets written out as the record's
// table gives them. The bytes of the fields the window does not show are left zero.
inline StatusBytes SampleStatusRecord() {
    StatusBytes r{};
    Put(r, 0, {0x3D});                    // model: TRAVO-MICRO
    Put(r, 1, {0x12});                    // version V1.02
    Put(r, 2, {0x00, 0x12, 0xD6, 0x87});  // serial 1234567
    Put(r, 6, {0x5F, 0x5E, 0x10, 0x00});  // CPU clock 1600000000
    Put(r, 10, {2});                      // connection: limited service
    Put(r, 11, {17});                     // RSSI: three bars
    Put(r, 14, {'7', '2', '4', 0});       // MCC
    Put(r, 18, {'0', '5', 0, 0});         // MNC
    Put(r, 32, {0x0F, 0xB5});             // LAC 4021
    Put(r, 34, {0x7B, 0x13});             // cell 31507
    Put(r, 36, {5});                      // GSM roaming
    Put(r, 37, {5});                      // GPRS registered (roaming)
    Put(r, 38, {3});                      // band
    Put(r, 39, {1});                      // configured APN in use
    Put(r, 40, {4});                      // APN attempts
    Put(r, 41, {0});                      // operator APN not in use
    Put(r, 42, {86, 73, 86});             // operator from the network
    Put(r, 45, {0x80});                   // SIM card APN in use (any non-zero byte)
    Put(r, 46, {1, 2, 3});                // operator of the SIM card
    Put(r, 67, {0});                      // no ACK pending
    Put(r, 68, {1});                      // message read from the queue
    Put(r, 69, {0});                      // server down
    Put(r, 70, {3});
    Put(r, 71, {7});
    Put(r, 72, {9});
    Put(r, 73, {11});
    Put(r, 74, {13});
    Put(r, 75, {2});
    Put(r, 78, {0xFF, 0xFF});               // sequence 65535
    Put(r, 80, {0x01, 0x00});               // sent 256
    Put(r, 82, {0x00, 0x2A});               // received 42
    Put(r, 100, {4});                       // GPS module state
    Put(r, 101, {0});                       // no valid fix
    Put(r, 103, {12});                      // HDOP
    Put(r, 104, {0x60, 0x00, 0x00, 0x00});  // GPS time 1610612736
    Put(r, 108, {0x81, 0x67, 0x5A, 0x38});  // latitude -23.550520
    Put(r, 112, {0x82, 0xC7, 0x91, 0x5C});  // longitude -46.633308
    Put(r, 116, {0xFF, 0xFF, 0xFF, 0xFF});  // odometer 4294967295
    Put(r, 120, {0x00, 0x5A});              // speed 90
    Put(r, 122, {0x01, 0x0E});              // heading 270
    Put(r, 124, {0xFF, 0xFE});              // altitude 65534, unsigned
    Put(r, 126, {0x00, 0x00, 0x01, 0x00});  // GPS module detail 256
    Put(r, 130, {1});                       // ignition on
    Put(r, 132, {0});                       // external battery fault
    Put(r, 133, {0x04, 0xD2});              // 12.34 V
    Put(r, 135, {0x01, 0x95});              // 4.05 V
    Put(r, 137, {2});                       // blocked
    return r;
}

}  // namespace travo::test
