// The whois servers by domain suffix, and the texts a whois query is made
// of. GUI-free.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct WhoisSuffixRow {
    const char* suffix;  // with its leading dot; null ends the table
    const char* server;
};

// Searched in order; the first equal suffix wins. Ends with a row whose
// suffix is null.
extern const WhoisSuffixRow WhoisSuffixTable[];

// The server box's items: "[Auto]", then each server of the table once
// (compared without regard to case), in table order.
std::vector<std::string> WhoisServerChoices();

// Whether the server box's text asks for the automatic choice: it is empty,
// begins with "[" or begins with a blank.
bool IsAutomaticServerChoice(const std::string& boxText);

// The server for an address through its last dot-suffix (compared without
// regard to case); none when the address has no dot or no row matches.
std::optional<std::string> FindWhoisServer(const std::string& address);

// The bytes sent to the server: the address as typed, then CR LF.
std::string WhoisQuestion(const std::string& address);

// The outside web whois service's address for an address. The address is
// percent-encoded where a byte could change the host or path opened.
std::string WebWhoisAddress(const std::string& address);
