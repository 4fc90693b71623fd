#!/usr/bin/python3
"""SOAP 1.1 service peer for the tests: python3 soap_service.py 127.0.0.1 PORT

A spyne application (Soap11 in with the lxml validator, Soap11 out; target
namespace urn:vornws) served by wsgiref on the given address only, at any
path. Operations:
  eco(texto)    returns the text
  falha(texto)  raises a SOAP Fault (HTTP 500) with the text
Ends when its process group is killed.
"""
import logging
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from spyne import Application, Fault, ServiceBase, Unicode, rpc
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication


class Servico(ServiceBase):
    @rpc(Unicode, _returns=Unicode)
    def eco(ctx, texto):
        return texto

    @rpc(Unicode, _returns=Unicode)
    def falha(ctx, texto):
        raise Fault(faultcode='Server', faultstring=texto or 'falha')


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    logging.basicConfig(level=logging.CRITICAL)
    app = Application([Servico], tns='urn:vornws', in_protocol=Soap11(validator='lxml'),
                      out_protocol=Soap11())
    server = make_server(sys.argv[1], int(sys.argv[2]), WsgiApplication(app),
                         handler_class=QuietHandler)
    server.serve_forever()


if __name__ == '__main__':
    main()
