/*
 * start schedules the authentication command on the server's timer queue one second later, and
 * close cancels that timer when one was set.
 */
#include "support/authenconn.h"

#include "link/tcpserv.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"

void AuthenConn::start()
{
    timer = serv->tmrque().add_timeout(
        QStringLiteral("AuthenConn.authenticate"),
        [this] {
            send(make_ccmd(CMSG_AUTHEN, make_authen_data()));
            return false;
        },
        1.0);
}

void AuthenConn::close()
{
    if (timer) timer->cancel();
}
