#include "whois/WhoisTable.h"

#include <strings.h>

#include <cstdio>
#include <string_view>

// Rows that share a host belong to one registry. The regional registries
// answer for address suffixes; the alternative-root hosts answer only where
// those roots are still served.
const WhoisSuffixRow WhoisSuffixTable[] = {
    {".0", "whois.arin.net"},
    {".iq", "whois2.opennic.org"},
    {".128", "whois.arin.net"},
    {".192", "whois.arin.net"},
    {".64", "whois.arin.net"},
    {".800", "whois.opennic.org"},
    {".888", "whois.opennic.org"},
    {".ac", "whois.nic.ac"},
    {".af", "whois.nic.af"},
    {".al", "whois.ripe.net"},
    {".am", "whois.amnic.net"},
    {".apotheke", "whois.emercoin.com"},
    {".art", "whois.namespace.us"},
    {".arts", "whois.namespace.us"},
    {".as", "whois.nic.as"},
    {".at", "whois.ripe.net"},
    {".au", "whois.auda.org.au"},
    {".ave", "whois.new.net"},
    {".az", "whois.ripe.net"},
    {".ba", "whois.ripe.net"},
    {".bank", "whois.namespace.us"},
    {".be", "whois.ripe.net"},
    {".bg", "whois.ripe.net"},
    {".biz", "whois.nic.biz"},
    {".blues", "whois.new.net"},
    {".bot", "whois.new.net"},
    {".br", "whois.registro.br"},
    {".bt", "whois.netnames.net"},
    {".by", "whois.ripe.net"},
    {".ca", "whois.cira.ca"},
    {".cc", "ccwhois.verisign-grs.com"},
    {".cdn", "whois.opennic.org"},
    {".cgi", "whois.new.net"},
    {".ch", "whois.nic.ch"},
    {".ck", "whois.nic.ck"},
    {".cl", "whois.nic.cl"},
    {".cn", "whois.apnic.net"},
    {".com", "whois.verisign-grs.com"},
    {".corp", "whois.orsc.org"},
    {".cx", "whois.nic.cx"},
    {".cy", "whois.ripe.net"},
    {".cz", "whois.ripe.net"},
    {".dds", "whois.opennic.org"},
    {".de", "whois.ripe.net"},
    {".depot", "whois.opennic.org"},
    {".dev", "whois.new.net"},
    {".dir", "whois.namespace.us"},
    {".dk", "whois.punktum.dk"},
    {".dz", "whois.ripe.net"},
    {".earth", "whois.peername.com"},
    {".edu", "whois.educause.edu"},
    {".ee", "whois.ripe.net"},
    {".eg", "whois.ripe.net"},
    {".es", "whois.ripe.net"},
    {".event", "whois.new.net"},
    {".faq", "whois.opennic.org"},
    {".fi", "whois.ripe.net"},
    {".film", "whois.namespace.us"},
    {".florida", "whois.new.net"},
    {".fo", "whois.ripe.net"},
    {".fr", "whois.ripe.net"},
    {".fund", "whois.namespace.us"},
    {".gallery", "whois.opennic.org"},
    {".gb", "whois.ripe.net"},
    {".ge", "whois.ripe.net"},
    {".gm", "whois.ripe.net"},
    {".gmbh", "whois.opennic.org"},
    {".gov", "whois.dotgov.gov"},
    {".gr", "whois.ripe.net"},
    {".gs", "whois.adamsnames.tc"},
    {".heck", "whois.new.net"},
    {".help", "whois.namespace.us"},
    {".here", "whois.new.net"},
    {".here", "whois.new.net"},
    {".hk", "whois.hkirc.hk"},
    {".hosts", "whois.new.net"},
    {".hotel", "whois.namespace.us"},
    {".hr", "whois.ripe.net"},
    {".hu", "whois.ripe.net"},
    {".humanrights", "whois.opennic.org"},
    {".hwy", "whois.new.net"},
    {".ie", "whois.ripe.net"},
    {".il", "whois.ripe.net"},
    {".info", "whois.nic.info"},
    {".ins", "whois.new.net"},
    {".int", "whois.iana.org"},
    {".is", "whois.ripe.net"},
    {".isp", "whois.namespace.us"},
    {".it", "whois.nic.it"},
    {".java", "whois.new.net"},
    {".jp", "whois.jprs.jp"},
    {".kg", "whois.kg"},
    {".kr", "whois.kr"},
    {".li", "whois.nic.li"},
    {".life", "whois.new.net"},
    {".list", "whois.opennic.org"},
    {".llb", "whois.opennic.org"},
    {".lol", "whois.new.net"},
    {".lt", "whois.ripe.net"},
    {".lu", "whois.dns.lu"},
    {".luv", "whois.new.net"},
    {".lv", "whois.ripe.net"},
    {".ma", "whois.ripe.net"},
    {".mart", "whois.new.net"},
    {".mbx", "whois.new.net"},
    {".md", "whois.ripe.net"},
    {".med", "whois.namespace.us"},
    {".mil", "whois.nic.mil"},
    {".mk", "whois.ripe.net"},
    {".moi", "whois.new.net"},
    {".ms", "whois.adamsnames.tc"},
    {".mt", "whois.ripe.net"},
    {".music", "whois.namespace.us"},
    {".mx", "whois.mx"},
    {".net", "whois.crsnic.net"},
    {".nic", "whois.opennic.org"},
    {".nl", "whois.domain-registry.nl"},
    {".no", "whois.norid.no"},
    {".npo", "whois.orsc.org"},
    {".nu", "whois.iis.nu"},
    {".org", "whois.pir.org"},
    {".php", "whois.new.net"},
    {".pics", "whois.new.net"},
    {".pka", "whois.emercoin.com"},
    {".pl", "whois.ripe.net"},
    {".plan", "whois.new.net"},
    {".prices", "whois.opennic.org"},
    {".pt", "whois.ripe.net"},
    {".pta", "whois.emercoin.com"},
    {".radio", "whois.namespace.us"},
    {".ro", "whois.ripe.net"},
    {".rofl", "whois.new.net"},
    {".ru", "whois.ripn.net"},
    {".safe", "whois3.opennic.org"},
    {".script", "whois.new.net"},
    {".se", "whois.iis.se"},
    {".sex", "ns1.namespace.us"},
    {".sg", "whois.sgnic.sg"},
    {".sh", "whois.nic.sh"},
    {".si", "whois.ripe.net"},
    {".sk", "whois.ripe.net"},
    {".sky", "whois.namespace.us"},
    {".sm", "whois.ripe.net"},
    {".speed", "whois.new.net"},
    {".sql", "whois.opennic.org"},
    {".st", "whois.nic.st"},
    {".su", "whois.tcinet.ru"},
    {".swap", "whois.opennic.org"},
    {".tc", "whois.adamsnames.tc"},
    {".texas", "whois.new.net"},
    {".tf", "whois.adamsnames.tc"},
    {".th", "whois.thnic.co.th"},
    {".this", "whois.new.net"},
    {".tj", "whois.nic.tj"},
    {".tm", "whois.nic.tm"},
    {".tn", "whois.ripe.net"},
    {".to", "whois.tonic.to"},
    {".tr", "whois.ripe.net"},
    {".tux", "whois.new.net"},
    {".tw", "whois.apnic.net"},
    {".ua", "whois.ripe.net"},
    {".uk", "whois.nic.uk"},
    {".us", "whois.nic.us"},
    {".usa", "whois.peername.com"},
    {".va", "whois.ripe.net"},
    {".ve", "whois.nic.ve"},
    {".vg", "whois.adamsnames.tc"},
    {".video", "whois.namespace.us"},
    {".whois", "whois.opennic.glue"},
    {".xxx", "whois.namespace.us"},
    {".y3k", "whois.new.net"},
    {".yu", "whois.ripe.net"},
    {".z", "whois.peername.com"},
    {".zine", "whois.namespace.us"},
    {".zoo", "whois.opennic.org"},
    {nullptr, nullptr},
};

namespace {
bool SameIgnoringCase(const char* a, const std::string& b) { return strcasecmp(a, b.c_str()) == 0; }
}  // namespace

std::vector<std::string> WhoisServerChoices() {
    std::vector<std::string> choices = {"[Auto]"};
    for (const WhoisSuffixRow* row = WhoisSuffixTable; row->suffix; ++row) {
        bool known = false;
        for (const std::string& c : choices) known = known || SameIgnoringCase(row->server, c);
        if (!known) choices.emplace_back(row->server);
    }
    return choices;
}

bool IsAutomaticServerChoice(const std::string& boxText) {
    return boxText.empty() || boxText[0] == '[' || boxText[0] == ' ';
}

std::optional<std::string> FindWhoisServer(const std::string& address) {
    std::size_t dot = address.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string suffix = address.substr(dot);
    for (const WhoisSuffixRow* row = WhoisSuffixTable; row->suffix; ++row)
        if (SameIgnoringCase(row->suffix, suffix)) return std::string(row->server);
    return std::nullopt;
}

std::string WhoisQuestion(const std::string& address) { return address + "\r\n"; }

std::string WebWhoisAddress(const std::string& address) {
    std::string out = "http://who.is/whois/";
    for (unsigned char c : address) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~=:@!$&'()*+,;").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}
