// Standard input from a pipe, loaded while it arrives: a thread of its own
// reads it into one block of address space reserved up front (so that the
// bytes never move), committing it as it fills, in the same growing steps and
// with the same charges against the loader's memory budget as reading it
// whole first would take; the load runs meanwhile over the bytes there so far
// (CPsdImageLoader::LoadArriving). Every result is the one LoadMemory gives
// for the whole input with the whole input's charge held: where the budget
// could have answered otherwise with all of it held from the start, the
// input outgrew the block reserved, or (in 32 bits) the load failed where
// the block's address space might have been missing, the whole input is
// loaded again once it is in, out of the block reserved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "picture/picture_input.h"
#include "platform/os/arriving_bytes.h"
#include "platform/os/reserved_memory.h"

class CArrivingStandardInput final : public CArrivingInput {
   public:
    CArrivingStandardInput() = default;
    ~CArrivingStandardInput();
    CArrivingStandardInput(const CArrivingStandardInput&) = delete;
    CArrivingStandardInput& operator=(const CArrivingStandardInput&) = delete;

    // Starts reading `in` (switched to binary on Windows) where it is a pipe
    // and the address space can be reserved; false, with nothing read, where
    // not (the input is then read as before).
    bool Start(std::FILE* in);

    int Load(CPsdImageLoader& loader) override;
    const std::string& ReadFailure() const override { return m_failure; }

   private:
    void ReadToEnd();
    bool Grow(std::size_t capacity);
    // Waits for the reading thread to end.
    void Finish();
    // Once it has ended: the bytes moved out of the block reserved, which is
    // given back.
    void MoveOutOfReservation();
    unsigned char* Data() const { return m_moved != nullptr ? m_moved : m_reserved.Data(); }

    std::FILE* m_in = nullptr;
    CReservedMemory m_reserved;  // the block the bytes arrive in
    unsigned char* m_moved = nullptr;  // where they went once they outgrew it
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;  // committed, and charged to the budget
    std::uint64_t m_heldBefore = 0;  // the budget in use when reading began
    bool m_outgrown = false;
    std::string m_failure;
    std::unique_ptr<CArrivingBytes> m_arriving;
    std::thread m_reader;
};
