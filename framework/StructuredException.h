#pragma once

#include <cstdint>
#include <exception>

namespace ONX {

// A processor fault on a guarded thread (see StructuredExceptionGuard),
// thrown from the faulting instruction. Derived from the standard base, not
// from ONX::Exception; what() gives the fixed text of the code.
class StructuredException : public std::exception {
public:
    // Codes 1 to 21 name a kind of fault, 22 any other; 0 is never raised.
    static constexpr int kUnknownCode = 22;

    // A code outside 0..22 is kept, and what() reports it as unknown.
    explicit StructuredException(int code) : m_code(code) {}
    StructuredException(const StructuredException& other) = default;
    StructuredException& operator=(const StructuredException& other) {
        m_code = other.m_code;
        return *this;
    }
    ~StructuredException() override;

    const char* what() const noexcept override;
    int get_code() const { return m_code; }

    // The code for a platform fault code; 22 for one not in the table.
    static int code_for(std::uint32_t fault_code);

private:
    int m_code;
};

}  // namespace ONX
