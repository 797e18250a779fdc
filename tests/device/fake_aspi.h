// A scripted ASPI library for tests: answers INQUIRY for the devices it is
// told about, replays scripted replies and sense data per opcode, records
// every CDB, and can answer "pending" and signal the eventfd later.
#pragma once

#include <cstdint>

extern "C" {
void FakeAspi_Reset(void);
void FakeAspi_SetSupportInfo(uint32_t value);
void FakeAspi_SetAdapterCount(uint8_t count);
// driveNumber: the get-disk-info answer (0 = A:), or -1 for "request fails".
void FakeAspi_AddDevice(uint8_t adapter, uint8_t target, uint8_t lun, const uint8_t* inquiry,
                        uint32_t length, int driveNumber);
void FakeAspi_SetPending(int on);
// selector: CDB bytes 2-5 as a big-endian number, or -1 for any.
void FakeAspi_SetReply(uint8_t opcode, int64_t selector, const uint8_t* data, uint32_t length,
                       uint8_t status, uint8_t targetStatus, uint8_t senseKey, uint8_t asc,
                       uint8_t ascq);
uint32_t FakeAspi_CommandCount(void);
// Copies command `index`: 16 CDB bytes, flags, CDB length, data length and up
// to `capacity` bytes the command sent to the drive. False when out of range.
int FakeAspi_GetCommand(uint32_t index, uint8_t* cdb16, uint8_t* flags, uint8_t* cdbLength,
                        uint32_t* dataLength, uint8_t* dataOut, uint32_t capacity);
}
