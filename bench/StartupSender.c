/* The anchor of the start-up benchmark: what a player must do at the least
 * before its first datagram, in plain C. Reads the three settings of the
 * player's settings file in the current directory, opens the recording, and
 * sends its first bytes (at most one datagram's worth) as one UDP datagram
 * to the address and port read. Exit status 0 when the datagram went out. */

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void Value(const char* line, const char* key, char* out, size_t size)
{
    size_t length = strlen(key);
    if (strncmp(line, key, length) == 0 && line[length] == '=') {
        snprintf(out, size, "%s", line + length + 1);
        out[strcspn(out, "\r\n")] = 0;
    }
}

int main(int argc, char* argv[])
{
    const char* settings = argc > 1 ? argv[1] : "VANTREL Ondolix.ini";
    char file[256] = "", address[64] = "", port[16] = "", line[512];
    FILE* in = fopen(settings, "r");
    if (in == NULL)
        return 1;
    while (fgets(line, sizeof line, in) != NULL) {
        Value(line, "InputFileName", file, sizeof file);
        Value(line, "DrmOutputAddress", address, sizeof address);
        Value(line, "DrmOutputPort", port, sizeof port);
    }
    fclose(in);
    FILE* recording = fopen(file, "rb");
    if (recording == NULL)
        return 1;
    unsigned char datagram[1472];
    size_t size = fread(datagram, 1, sizeof datagram, recording);
    fclose(recording);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons((unsigned short)atoi(port));
    if (inet_aton(address, &to.sin_addr) == 0)
        return 1;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0 || sendto(sock, datagram, size, 0, (struct sockaddr*)&to, sizeof to) != (ssize_t)size)
        return 1;
    close(sock);
    return 0;
}
